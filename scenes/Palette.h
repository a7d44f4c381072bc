// The colours the front end's screens share (splash, login, menu, settings, dialogs), so one
// screen's gold or card is every screen's.
#pragma once

#include "engine/Math.h"

namespace scenes::palette {

inline constexpr eng::Color kBackground = eng::Color::Rgb(0x0F2233);
inline constexpr eng::Color kCard = eng::Color::Rgb(0x151A21);  // popups and panels
inline constexpr eng::Color kShade{0, 0, 0, 0.6f};                // behind a popup
inline constexpr eng::Color kGold = eng::Color::Rgb(0xFFD54F);
inline constexpr eng::Color kGreen = eng::Color::Rgb(0x43A047);
inline constexpr eng::Color kBlue = eng::Color::Rgb(0x1E88E5);
inline constexpr eng::Color kSlate = eng::Color::Rgb(0x37474F);
inline constexpr eng::Color kField = eng::Color::Rgb(0x263238);  // input fields
// Red, Yellow, Green, Blue.
inline constexpr eng::Color kSeatColors[4] = {eng::Color::Rgb(0xE53935), eng::Color::Rgb(0xFDD835),
                                              eng::Color::Rgb(0x43A047), eng::Color::Rgb(0x1E88E5)};

}  // namespace scenes::palette
