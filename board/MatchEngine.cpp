// The match engine of the play scene.
