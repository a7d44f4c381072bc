// Pure rules of a turn: dice numbers, which pins may move, where a move ends, captures, the
// next seat, team-up partners, and the layouts of shared cells and the win box. No engine,
// no I/O: the client's match engine builds on these, and a server's match logic can share
// them as they are.
#pragma once

#include <array>
#include <vector>

#include "rules/BoardGeometry.h"

namespace rules {

enum class Variant { Classic, Quick, Master };

// --- dice ---
// The offline dice number for a raw draw r (1..6): a seat with all four pins at home counts its
// rolls without a six in `turnCount`; the fifth such roll in a row is a six.
int OfflineDiceNumber(int r, bool allPinsAtHome, int& turnCount);

// --- movable pins ---
// A pin at `boardIndex` may move `dice` steps when the move does not carry it beyond the win
// cell; from home only a six brings it out.
bool CanMove(int boardIndex, int dice);

// Destination path index of a move of `dice` from `boardIndex` (home goes to the start cell),
// without the home column while `homeColumnOpen` is false (the pin circles the loop again).
int Destination(int boardIndex, int dice, bool homeColumnOpen);

// --- captures ---
// Owners of the pins standing on the mover's landing cell, the mover included. Returns the
// positions in `owners` of the captured pins: one opponent against the lone mover in every
// variant; two or more opponents against as many own pins only in Master; nothing on a safe
// cell or otherwise.
std::vector<int> CapturedPins(const std::vector<int>& owners, int moverOwner, bool safeCell,
                              Variant variant);

// --- turn order ---
// The seat after `current` among `players` seats: two seats alternate 0 and 2; otherwise seats
// go round 0..players-1, skipping finished seats unless team-up is on. Returns `current` when
// every other seat is skipped.
int NextSeat(int current, int players, const std::array<bool, 4>& finished, bool teamUp);

constexpr int TeamUpPartner(int seat) { return (seat + 2) % 4; }
// Won pins at which a team-up seat counts as finished: 4 in Classic and Master, 1 in Quick.
constexpr int TeamUpFinishingCount(Variant v) { return v == Variant::Quick ? 1 : 4; }

// --- layouts, in the pins' container units (see the scene) ---
struct Offset {
  float dx = 0, dz = 0;
};
// Scale and offset of pin k (0 <= k < n) of n pins sharing a cell (2 <= n <= 9); false, with
// `scale` and `offset` untouched, for any other n or k.
bool StackLayout(int n, int k, float& scale, Offset& offset);
// Scale (or 0 to keep the pin's scale) and offset of won pin k (0 <= k < n) of the n won pins
// (1 <= n <= 4) of `owner` (0..3); false, with `scale` and `offset` untouched, otherwise.
bool WinBoxLayout(int n, int owner, int k, float& scale, Offset& offset);
constexpr float kRestHeight = 2.0f;
constexpr float kWinBoxHeight = 2.8f;

}  // namespace rules
