// Pictures of the menu scene, looked up by resource path. The game ships no image files for
// them: each picture is drawn once in code on first use and shared by every later look-up.
//
//   "Menu/Pins/PinRed", "Menu/Pins/PinYellow", "Menu/Pins/PinGreen", "Menu/Pins/PinBlue"
//       a pin standing on its foot, in the seat colour (Red 0, Yellow 1, Green 2, Blue 3)
//   "Menu/Tick"  a white check mark on transparent ground
//   "Menu/Rays"  white light rays from the centre, fading outwards (tinted by the image)
//   "Menu/Coin"  a gold coin
#pragma once

#include <memory>
#include <string>

namespace eng {

class Texture;
}

namespace MenuResources {
// The picture at `path`; null (and a warning in the log) for a path the table does not hold.
std::shared_ptr<eng::Texture> Load(const std::string& path);

// The resource path of the pin picture of colour 0..3; "" for any other number.
std::string PinImagePath(int colorIndex);

}  // namespace MenuResources
