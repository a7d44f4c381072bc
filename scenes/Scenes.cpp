// Scene builders.
