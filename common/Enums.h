#pragma once

// Small enums shared by the board, the match engine and the front end. They live at file scope
// so that code can write ColorIndex::Red; Utility re-exports them for Utility::ColorIndex.

// Seat colour. The numbers are the wire values of a seat's colour in server records.
enum class ColorIndex : int { Red = 0, Yellow = 1, Green = 2, Blue = 3 };

// Which material of a seat's colour set a renderer picks for a board part.
enum class MaterialType : int {
  Cell = 0,
  Cell_Home = 1,
  Pin_Box = 2,
  Pin_Home_Bg = 3,
  WinBox = 4,
  PinTexture = 5
};

// Seat count of a match, by its number.
enum class PlayerList : int { Player2 = 2, Player3 = 3, Player4 = 4 };

// Side of the screen on which a seat shows its info panel.
enum class PlayerAlignment : int { Left = 0, Right = 1 };

// Whether a seat's dice sits below or above its info panel.
enum class DiceAlignment : int { Bottom = 0, Top = 1 };
