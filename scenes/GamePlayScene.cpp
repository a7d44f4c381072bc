#include "scenes/GamePlayScene.h"

#include <cmath>
#include <string>

#include "board/ActionTimeController.h"
#include "board/BackKeyPopup.h"
#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/Info_PopupHandeller.h"
#include "board/Kill1ToEnterHnadeller.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PinAnimator.h"
#include "board/PlayerController.h"
#include "board/StackCountBadges.h"
#include "board/WinHandeler_PlayOffline.h"
#include "common/Constants.h"
#include "moves/PinMovement.h"
#include "moves/ComputerSeat.h"
#include "board/ResponsePopupHandeller.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "rules/BoardGeometry.h"
#include "online/EventController.h"
#include "scenes/GamePlayChat.h"
#include "scenes/GamePlayPopups.h"
#include "scenes/PopupRules.h"
#include "scenes/PopupVariationPlayOffline.h"
#include "scenes/UiKit.h"

// How the board is laid out (cells are 1 x 1 world units, the board lies in the XZ plane,
// centred on the origin: grid column c and row r of the 15 x 15 board sit at x = c - 7.5,
// z = 7.5 - r, so the central 3 x 3 win square spans -1.5 .. 1.5 on both axes):
// - Loop cells "Cell_<n>" (n = 0..51), the home columns "HomeCell_<s>_<k>" (k = 0..4) and the
//   win cells "WinCell_<s>" each have a name of their own.
// - Safe loop cells (each seat's start cell and the cell eight steps after it) carry the tag
//   "StopPoint"; every other loop cell carries "3D".
// - Seat s's `Cell` list: its start cell (loop cell 13*s) and its five home-column cells. The
//   first home-column cell is also the container's `BlockCell`; the scene gives it the seat's
//   normal cell look, since the home column is open from the start.
// - `BoardContainerCellObjects[s]` is "BoardCells_<s>", the parent of seat s's quarter of the
//   board: loop cells 13*s .. 13*s + 12 and seat s's home column.

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;
using eng::Vec3;

constexpr Color kSeatColors[4] = {Color::Rgb(0xE53935), Color::Rgb(0xFDD835),
                                  Color::Rgb(0x43A047), Color::Rgb(0x1E88E5)};
constexpr const char* kColorNames[4] = {"Red", "Yellow", "Green", "Blue"};
// Pin containers: one container unit is a quarter of a cell, and the pins' resting height
// (2 units) puts them just on top of the cells.
constexpr float kContainerScale = 0.25f;
constexpr float kContainerY = 0.05f - 2.0f * kContainerScale;

Vec3 GridToWorld(float col, float row, float y = 0) { return {col - 7.5f, y, 7.5f - row}; }
Vec3 CellCentre(rules::GridPos p, float y = 0) {
  return GridToWorld(float(p.col) + 0.5f, float(p.row) + 0.5f, y);
}

// Drawing layers of the board, bottom to top.
enum Layer { kBaseLayer = -2, kTileLayer = 0, kDecalLayer = 1, kMarkerLayer = 2, kPieceLayer = 3 };

Object& Part(Object& parent, const std::string& name, std::shared_ptr<const eng::Mesh> mesh,
             std::shared_ptr<eng::Material> mat, Vec3 pos, Vec3 scale, Vec3 euler = {},
             int layer = kTileLayer) {
  Object& o = parent.CreateChild(name);
  o.transform.localPosition = pos;
  o.transform.localScale = scale;
  o.transform.localEulerAngles = euler;
  auto& r = o.AddComponent<eng::MeshRenderer>(std::move(mesh), std::move(mat));
  r.sortBias = layer;
  return o;
}

// A flat right triangle of the win box, pointing from seat 1's side (left) to the centre,
// turned for other seats.
std::shared_ptr<eng::Mesh> WinTriangleMesh() {
  auto m = std::make_shared<eng::Mesh>();
  m->name = "WinTriangle";
  const float h = 0.04f;
  // Left triangle of the 3 x 3 centre in local units: corners (-1.5, +1.5), (-1.5, -1.5), (0, 0).
  m->vertices = {{-1.5f, h, 1.5f}, {0, h, 0}, {-1.5f, h, -1.5f}};
  m->indices = {0, 1, 2};
  return m;
}

// A flat five-pointed star facing +Y, its points on a circle of radius 0.5, one pointing to -z
// (towards the top of the screen).
std::shared_ptr<eng::Mesh> StarMesh() {
  auto m = std::make_shared<eng::Mesh>();
  m->name = "Star";
  m->vertices.push_back({0, 0, 0});
  for (int i = 0; i < 10; ++i) {
    const float a = eng::kPi * float(i) / 5.0f;
    const float r = i % 2 == 0 ? 0.5f : 0.21f;
    m->vertices.push_back({r * std::sin(a), 0, -r * std::cos(a)});
  }
  for (int i = 0; i < 10; ++i)
    m->indices.insert(m->indices.end(), {0u, uint32_t(1 + (i + 1) % 10), uint32_t(1 + i)});
  return m;
}

// A round one-sided disc facing +Y: a pip drawn only while its face of the dice is seen.
std::shared_ptr<eng::Mesh> DiscMesh() {
  auto m = std::make_shared<eng::Mesh>();
  m->name = "Disc";
  const int n = 14;
  m->vertices.push_back({0, 0, 0});
  for (int i = 0; i < n; ++i) {
    const float a = 2 * eng::kPi * float(i) / n;
    m->vertices.push_back({0.5f * std::cos(a), 0, 0.5f * std::sin(a)});
  }
  for (int i = 0; i < n; ++i)
    m->indices.insert(m->indices.end(), {0u, uint32_t(1 + (i + 1) % n), uint32_t(1 + i)});
  return m;
}

// Pips on the six faces: the face table of the dice shows 1 on +X, 2 on +Z, 3 on +Y, 4 on -Y,
// 5 on -Z and 6 on -X, so the number shown is the face turned up towards the camera.
void AddPips(Object& dice, const std::shared_ptr<eng::Material>& pip) {
  static const std::shared_ptr<eng::Mesh> disc = DiscMesh();
  struct Face { Vec3 n, u, v; int count; };
  const Face faces[6] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1},   {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2},
                         {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 3},   {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 4},
                         {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 5},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 6}};
  const float a = 0.26f;
  for (const Face& f : faces) {
    std::vector<Vec2> spots;
    switch (f.count) {
      case 1: spots = {{0, 0}}; break;
      case 2: spots = {{-a, -a}, {a, a}}; break;
      case 3: spots = {{-a, -a}, {0, 0}, {a, a}}; break;
      case 4: spots = {{-a, -a}, {a, a}, {-a, a}, {a, -a}}; break;
      case 5: spots = {{-a, -a}, {a, a}, {-a, a}, {a, -a}, {0, 0}}; break;
      default: spots = {{-a, -a}, {a, a}, {-a, a}, {a, -a}, {-a, 0}, {a, 0}}; break;
    }
    // The disc faces +Y; turn it onto the face normal.
    const Vec3 euler = f.n.x > 0 ? Vec3{0, 0, -90} : f.n.x < 0 ? Vec3{0, 0, 90}
                       : f.n.z > 0 ? Vec3{90, 0, 0} : f.n.z < 0 ? Vec3{-90, 0, 0}
                       : f.n.y < 0 ? Vec3{180, 0, 0} : Vec3{};
    int k = 0;
    for (Vec2 s : spots) {
      Vec3 p = f.n * 0.505f + f.u * s.x + f.v * s.y;
      // One layer above the dice body, so a pip is never painted over by its own face.
      Part(dice, "Pip_" + std::to_string(f.count) + "_" + std::to_string(k++), disc, pip, p,
           {0.19f, 1, 0.19f}, euler, kPieceLayer + 1);
    }
  }
}

// `count` sparks "Spark_<k>" of diameter `size`, evenly round a circle of `radius` at height `y`.
void AddSparkRing(Object& parent, const std::shared_ptr<eng::Material>& spark, int count, float radius,
                  float y, float size) {
  for (int k = 0; k < count; ++k) {
    const float a = float(k) * eng::kPi / (float(count) / 2);
    Part(parent, "Spark_" + std::to_string(k), eng::Mesh::Sphere(), spark,
         {radius * std::cos(a), y, radius * std::sin(a)}, {size, size, size}, {}, kPieceLayer);
  }
}

std::shared_ptr<eng::Texture> DrawPanelSprite(Color c, const std::string& name, bool mirrored) {
  const int w = 96, h = 32;
  std::vector<uint32_t> px(size_t(w * h));
  auto pack = [](float r, float g, float b) {
    auto q = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return q(r) | (q(g) << 8) | (q(b) << 16) | (0xffu << 24);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = float(mirrored ? w - 1 - x : x) / float(w - 1);
      float k = 0.55f + 0.45f * t;  // darker towards the avatar side
      float shade = 1.0f - 0.12f * float(y) / float(h);
      px[size_t(y * w + x)] = pack(c.r * k * shade, c.g * k * shade, c.b * k * shade);
    }
  return std::make_shared<eng::Texture>(std::string("InfoPanel") + (mirrored ? "Right_" : "Left_") + name,
                                        w, h, std::move(px));
}

// The sprites depend only on their colour and side; every match builds the scene anew, so they
// are drawn once per run.
std::shared_ptr<eng::Texture> PanelSprite(Color c, const std::string& name, bool mirrored) {
  struct Drawn {
    Color color;
    std::string name;
    bool mirrored;
    std::shared_ptr<eng::Texture> texture;
  };
  static std::vector<Drawn> drawn;
  for (const Drawn& d : drawn)
    if (d.mirrored == mirrored && d.color == c && d.name == name)
      return d.texture;
  drawn.push_back({c, name, mirrored, DrawPanelSprite(c, name, mirrored)});
  return drawn.back().texture;
}

struct Materials {
  std::shared_ptr<eng::Material> white, safe, boardBase, inner, star, pip, pinBase, spark, marker;
  std::vector<std::shared_ptr<eng::Material>> cells, pins;  // by colour
};

Materials MakeMaterials() {
  Materials m;
  m.white = eng::Material::Make("Cell_White", Color::Rgb(0xF5F5F0));
  m.boardBase = eng::Material::Make("BoardBase", Color::Rgb(0x5D4037));
  m.inner = eng::Material::Make("HomeInner", Color::Rgb(0xFAFAFA));
  // A starred safe cell is tinted as a whole, so that the cell still reads as safe where a
  // stack of pins stands over its star.
  m.safe = eng::Material::Make("Cell_Safe", Color::Rgb(0xB0BEC5));
  m.star = eng::Material::Make("SafeStar", Color::Rgb(0xFFFFFF));
  m.pip = eng::Material::Make("DicePip", Color::Rgb(0x212121));
  m.pinBase = eng::Material::Make("PinBase", Color::Rgb(0xFFFFFF));
  m.spark = eng::Material::Make("Spark", Color::Rgb(0xFFD54F));
  m.spark->unlit = true;
  m.marker = eng::Material::Make("Marker", Color::Rgb(0xFFFFFF));
  m.marker->unlit = true;
  for (int c = 0; c < 4; ++c) {
    m.cells.push_back(eng::Material::Make(std::string("Cell_") + kColorNames[c], kSeatColors[c]));
    Color pc = kSeatColors[c];
    m.pins.push_back(eng::Material::Make(std::string("Pin_") + kColorNames[c],
                                         {pc.r * 0.85f, pc.g * 0.85f, pc.b * 0.85f, 1}));
  }
  return m;
}

// What one section of the scene makes and a later one refers to, and the controller that every
// section wires.
struct Scene {
  eng::Engine& e;
  GameController& gc;
  const Materials& mats;
  Object* board = nullptr;
  std::array<Object*, 4> quarter{};
  std::array<Object*, rules::kLoopCells> loop{};
  std::array<std::array<Object*, 5>, 4> homeCol{};
  std::array<Object*, 4> winCell{}, winBox{};
  Object* templates = nullptr;
  Object* canvas = nullptr;
  Object* kill1ToEnter = nullptr;
  MatchSession* session = nullptr;  // the running match, handed to every part that plays it
};

// Where seat s sits on the screen: seats 2 and 3 on the right, seats 1 and 2 at the top.
bool OnRight(int s) { return s > 1; }
bool AtTop(int s) { return s == 1 || s == 2; }
// Centres of the info panels in canvas units: the top ones leave a row under the header for
// the top seats' dice and end above the board; the bottom ones start below it.
constexpr float kTopPanelY = 262.0f;
constexpr float kBottomPanelY = 1058.0f;
// The room a seat's name has on its panel, between the avatar's ring and the edge.
constexpr float kNameWidth = 180.0f;

void BuildCamera(eng::Engine& e) {
  Object& camObj = e.CreateObject("Main Camera");
  camObj.transform.localPosition = {0, 29.5f, -8.0f};
  camObj.transform.localEulerAngles = {74, 0, 0};
  auto& cam = camObj.AddComponent<eng::Camera>();
  cam.fieldOfView = 54;
  // Composed for the canvas's shape: on a taller screen the board keeps the canvas's width, so
  // board and panels stay together however the window is shaped.
  cam.composedAspect = ui::kCanvasSize.x / ui::kCanvasSize.y;
  cam.background = Color::Rgb(0x1B2631);
  e.SetMainCamera(&cam);
}

// The controller is wired before it wakes: its object stays inactive until the end.
GameController& BuildController(eng::Engine& e, const Materials& mats) {
  Object& gcObj = e.CreateObject("GameController");
  gcObj.SetActive(false);
  auto& gc = gcObj.AddComponent<GameController>();
  gc.CellMaterial = mats.cells;
  gc.PinMaterial = mats.pins;
  for (int c = 0; c < 4; ++c) {
    gc.PlayerInfoPanelLeft.push_back(PanelSprite(kSeatColors[c], kColorNames[c], false));
    gc.PlayerInfoPanelRight.push_back(PanelSprite(kSeatColors[c], kColorNames[c], true));
  }
  return gc;
}

// ----------------------------------------------------------- board

void BuildLoopCells(Scene& sc) {
  static const std::shared_ptr<eng::Mesh> star = StarMesh();
  for (int n = 0; n < rules::kLoopCells; ++n) {
    Object& parent = *sc.quarter[size_t(n / rules::kSeatStride)];
    const bool starred = rules::IsSafeLoopCell(n) && n % rules::kSeatStride != 0;
    Object& cell = Part(parent, "Cell_" + std::to_string(n), eng::Mesh::Cube(),
                        starred ? sc.mats.safe : sc.mats.white, CellCentre(rules::GridOfLoopCell(n)),
                        {0.94f, 0.08f, 0.94f});
    cell.tag = rules::IsSafeLoopCell(n) ? "StopPoint" : "3D";
    // The starred safe cells: a star filling most of the cell, so that its points still show
    // round a stack of pins standing on it.
    if (starred)
      Part(cell, "Star", star, sc.mats.star, {0, 0.55f, 0}, {0.98f, 1, 0.98f}, {}, kDecalLayer);
    sc.loop[size_t(n)] = &cell;
  }
}

// Each seat's home column, its triangle of the win box and its win cell.
void BuildHomeColumnsAndWinBox(Scene& sc) {
  Object& board = *sc.board;
  auto triangle = WinTriangleMesh();
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < rules::kHomeColumnCells; ++k) {
      Object& cell = Part(*sc.quarter[size_t(s)], "HomeCell_" + std::to_string(s) + "_" + std::to_string(k),
                          eng::Mesh::Cube(), sc.mats.cells[size_t(s)],
                          CellCentre(rules::GridOfHomeColumnCell(s, k)), {0.94f, 0.08f, 0.94f});
      sc.homeCol[size_t(s)][size_t(k)] = &cell;
    }
    // Seat 1's triangle is the left one; seat s is that turned (s + 3) % 4 quarter turns.
    const float yaw = float(((s + 3) % 4) * 90);
    Object& box = Part(board, "WinBox_" + std::to_string(s), triangle, sc.mats.cells[size_t(s)],
                       {0, 0.02f, 0}, Vec3::One(), {0, yaw, 0}, kTileLayer);
    sc.winBox[size_t(s)] = &box;
    float wc, wr;
    rules::WinCellCentre(s, wc, wr);
    Object& win = board.CreateChild("WinCell_" + std::to_string(s));
    win.transform.localPosition = GridToWorld(wc, wr, 0.05f);
    sc.winCell[size_t(s)] = &win;
  }
}

void BuildBoard(Scene& sc) {
  Object& board = sc.e.CreateObject("Board");
  sc.board = &board;
  Part(board, "BoardBase", eng::Mesh::Cube(), sc.mats.boardBase, {0, -0.16f, 0}, {15.6f, 0.3f, 15.6f}, {},
       kBaseLayer);
  for (int s = 0; s < 4; ++s) {
    sc.quarter[size_t(s)] = &board.CreateChild("BoardCells_" + std::to_string(s));
    sc.gc.BoardContainerCellObjects.push_back(sc.quarter[size_t(s)]);
  }
  BuildLoopCells(sc);
  BuildHomeColumnsAndWinBox(sc);
}

void BuildTemplates(Scene& sc) {
  Object& templates = sc.e.CreateObject("Templates");
  templates.SetActive(false);
  sc.templates = &templates;
  // In pin (container) units: a ring around the pin's foot. One object, no children: a marker
  // is copied onto every movable pin on every roll and destroyed after the move.
  Object& marker = Part(templates, "CircleRoundPin", eng::Mesh::Cylinder(), sc.mats.marker,
                        {0, 0.08f, 0}, {4.2f, 0.12f, 4.2f}, {}, kMarkerLayer);
  sc.gc.CircleRoundPinTemplate = &marker;
}

// The canvas, the movers of the match and the effects shared by every seat.
void BuildMatchParts(Scene& sc) {
  Object& canvasObj = sc.e.CreateObject("Canvas");
  ui::MakeCanvas(canvasObj);
  sc.gc.Canvas = &canvasObj;
  sc.canvas = &canvasObj;

  Object& movesObj = sc.e.CreateObject("PinMovement");
  auto& movement = movesObj.AddComponent<PinMovement>();
  movement.Session = sc.session;
  sc.session->Movement = &movement;
  // The computer player: chooses pins and rolls for the computer seats of a match against it.
  ComputerSeat::CreateIn(sc.e, *sc.session);

  // The notice that would hold back dice taps while a seat must capture before entering its
  // home column; the home column is open from the start, so it stays hidden.
  auto& killNotice = ui::LineLabel(canvasObj, "Kill1ToEnter", {360, 1180}, {600, 50},
                               eng::Loc().Get("play_capture_to_enter"), 28, Color::Rgb(0xFFD54F));
  killNotice.object().SetActive(false);
  sc.kill1ToEnter = &killNotice.object();

  // The win effect: a ring of golden sparks over the centre of the board.
  Object& winFx = sc.e.CreateObject("WinPartical");
  AddSparkRing(winFx, sc.mats.spark, 12, 1.9f, 0.6f, 0.3f);
  winFx.SetActive(false);
  sc.gc.WinPartical = &winFx;
}

// ----------------------------------------------------------- seats

// The seat's controller, its home area with the white centre, and the cells painted in its colour.
PlayerController& BuildSeat(Scene& sc, Object& seatsRoot, int s) {
  const std::string si = std::to_string(s);
  Object& seatObj = seatsRoot.CreateChild("Player_" + si);
  auto& seat = seatObj.AddComponent<PlayerController>();
  seat.Controller = &sc.gc;
  sc.gc.gamePlayers.push_back(&seat);
  seat.Position = s;
  seat.ColorIndex = ::ColorIndex(s);
  // The alignment the set-up gives this seat, so the info panel is chosen right from the start.
  seat.Alignment = OnRight(s) ? PlayerAlignment::Right : PlayerAlignment::Left;
  seat.DiceAlignment = AtTop(s) ? DiceAlignment::Top : DiceAlignment::Bottom;

  const rules::GridPos corner = rules::HomeAreaCorner(s);
  Object& home = Part(*sc.board, "CellHome_" + si, eng::Mesh::Cube(), sc.mats.cells[size_t(s)],
                      GridToWorld(float(corner.col) + 3, float(corner.row) + 3, 0),
                      {5.94f, 0.08f, 5.94f});
  Part(home, "Inner", eng::Mesh::Cube(), sc.mats.inner, {0, 0.6f, 0}, {0.7f, 0.5f, 0.7f}, {}, kDecalLayer);
  seat.CellHome = &home;
  seat.WinBox = sc.winBox[size_t(s)];
  seat.Cell.push_back(sc.loop[size_t(rules::StartLoopCell(s))]);
  for (auto* c : sc.homeCol[size_t(s)]) seat.Cell.push_back(c);
  return seat;
}

// Pin p of seat s: its spot and base in the home area, and the pin itself in the container.
void BuildPin(Scene& sc, PlayerController& seat, PinContainerHandller& cont, int s, int p) {
  const std::string si = std::to_string(s);
  float hc, hr;
  rules::HomeSpotCentre(s, p, hc, hr);
  const Vec3 spot = GridToWorld(hc, hr, 0.0f);
  const std::string pi = std::to_string(p + 1);
  const auto& pinMat = sc.mats.pins[size_t(s)];
  // The coloured spot belongs to the home area; the container's children are its pins only.
  Object& spots = *cont.HomeSpots;
  Object& bottom = Part(spots, "PinBottom_" + si + "_" + pi, eng::Mesh::Cylinder(),
                        sc.mats.cells[size_t(s)], spot + Vec3{0, 0.1f, 0}, {1.1f, 0.06f, 1.1f}, {},
                        kMarkerLayer);
  seat.PinBottom.push_back(&bottom);
  Object& base = Part(spots, "BaseBoard_" + si + "_" + pi, eng::Mesh::Cylinder(), sc.mats.pinBase,
                      spot + Vec3{0, 0.14f, 0}, {0.7f, 0.03f, 0.7f}, {}, kMarkerLayer);

  Object& pinObj = cont.object().CreateChild("Pin" + si + "_" + pi);
  pinObj.tag = "Pin";
  pinObj.SetWorldPosition(spot + Vec3{0, 0.15f, 0});
  auto& pin = pinObj.AddComponent<PinHandeller>();
  pin.Session = sc.session;
  pin.CorrespondingPinContainerIndex = s;
  pin.PinHomePosition = pinObj.transform.localPosition;
  pin.BaseBoard = &base;
  // Sizes below are in container units (a quarter cell each).
  auto& col = pinObj.AddComponent<eng::BoxCollider>();
  col.center = {0, 2.4f, 0};
  col.size = {3.6f, 5.2f, 3.6f};
  pinObj.AddComponent<PinAnimator>().SetEnabled(false);
  Object& body = pinObj.CreateChild("Body");
  Part(body, "Foot", eng::Mesh::Cylinder(), pinMat, {0, 0.32f, 0}, {2.9f, 0.64f, 2.9f}, {}, kPieceLayer);
  Part(body, "Neck", eng::Mesh::Cone(), pinMat, {0, 2.2f, 0}, {2.24f, 3.2f, 2.24f}, {}, kPieceLayer);
  Part(body, "Head", eng::Mesh::Sphere(), pinMat, {0, 4.0f, 0}, {1.76f, 1.76f, 1.76f}, {}, kPieceLayer);
  cont.Pins.push_back(&pinObj);
  seat.Pins.push_back(&pinObj);
  sc.gc.GameBoardPins.push_back(&pinObj);
}

// Container, path and pins. The container's frame is the one the stacked-pin and win-box
// layouts are written in: a quarter turn so that its -x points at seat 0's side (the bottom),
// at a scale where one unit is a quarter cell and the resting height 2 stands the pins on the
// cells.
void BuildPinContainer(Scene& sc, PlayerController& seat, int s) {
  Object& contObj = sc.e.CreateObject("PinContainer_" + std::to_string(s));
  contObj.transform.localPosition = {0, kContainerY, 0};
  contObj.transform.localEulerAngles = {0, -90, 0};
  contObj.transform.localScale = {kContainerScale, kContainerScale, kContainerScale};
  contObj.SetActive(false);  // only the set-up shows the seats that play
  auto& cont = contObj.AddComponent<PinContainerHandller>();
  sc.gc.PinContainerObjects[size_t(s)] = &contObj;
  cont.ContanerIndex = s;
  for (int i = 0; i < rules::kPathLength; ++i) {
    const rules::CellRef ref = rules::PathCell(s, i);
    Object* cell = ref.kind == rules::CellKind::Loop         ? sc.loop[size_t(ref.index)]
                   : ref.kind == rules::CellKind::HomeColumn ? sc.homeCol[size_t(s)][size_t(ref.index)]
                                                             : sc.winCell[size_t(s)];
    cont.PinPath.push_back(cell);
  }
  Object* block = sc.homeCol[size_t(s)][0];
  auto& kill = block->AddComponent<Kill1ToEnterHnadeller>();
  kill.MaterialsCellnormalcolor = sc.mats.cells;
  cont.BlockCell = block;

  // The pins' spots in the home area show only while the seat takes part: the home of a seat
  // out of play stays plain.
  Object& spots = sc.board->CreateChild("HomeSpots_" + std::to_string(s));
  spots.SetActive(false);
  cont.HomeSpots = &spots;
  for (int p = 0; p < rules::kPinsPerSeat; ++p) BuildPin(sc, seat, cont, s, p);
}

// Dice: beside the seat's info panel, above it for the top seats (in the free row between the
// header and the panels, clear of the pot) and below for the bottom ones.
void BuildDice(Scene& sc, PlayerController& seat, int s) {
  Object& diceHolder = sc.e.CreateObject("DiceObject_" + std::to_string(s));
  diceHolder.transform.localPosition = {OnRight(s) ? 4.6f : -4.6f, 0.8f, AtTop(s) ? 13.7f : -11.8f};
  diceHolder.SetActive(false);
  // The holder sizes the dice: the roll puts the body back to scale 1 and height 0.
  diceHolder.transform.localScale = {1.5f, 1.5f, 1.5f};
  Object& diceObj = Part(diceHolder, "Dice", eng::Mesh::Cube(), sc.mats.cells[size_t(s)], {}, Vec3::One(),
                         {}, kPieceLayer);
  diceObj.tag = "Dice";
  diceObj.AddComponent<eng::BoxCollider>();
  AddPips(diceObj, sc.mats.pip);
  auto& dice = diceObj.AddComponent<DiceController>();
  dice.Session = sc.session;
  dice.Dice = &diceObj;
  dice.DiceNumber = 6;
  // A burst of sparks around the dice after a six.
  Object& sparks = diceHolder.CreateChild("ParticlesOnSix");
  AddSparkRing(sparks, sc.mats.spark, 8, 0.95f, 0.2f, 0.22f);
  sparks.SetActive(false);
  dice.ParticlesOnSix = &sparks;
  dice.Kill1ToEnter = sc.kill1ToEnter;
  seat.DiceObject = &diceHolder;
}

// The avatar with its timer ring, on the board's outer side of the panel.
void BuildAvatar(PlayerController& seat, eng::Image& panel, bool right) {
  const float ax = right ? 320.0f - 58.0f : 58.0f;
  // A broad ring: on a phone the panel is a third of its design size, and the time must read at
  // a glance.
  auto& ring = ui::Panel(panel.object(), "Timer", {ax, 55}, {118, 118}, Color::Rgb(0xFFEB3B), 59);
  ring.fillMethod = eng::FillMethod::Radial360;
  ring.fillAmount = 1;
  ring.object().SetActive(false);  // shown while the seat's turn timer runs
  seat.PlayerTimerImage = &ring;
  ring.object().AddComponent<ActionTimeController>();
  auto& avatar = ui::Panel(panel.object(), "ProfilePic", {ax, 55}, {80, 80}, Color::Rgb(0xECEFF1), 40);
  seat.ImgProfilePic = &avatar;
  // A plain silhouette until the profile picture arrives.
  ui::Panel(avatar.object(), "Head", {40, 30}, {30, 30}, Color::Rgb(0x90A4AE), 15).raycastTarget = false;
  ui::Panel(avatar.object(), "Shoulders", {40, 62}, {50, 26}, Color::Rgb(0x90A4AE), 13).raycastTarget = false;
}

// ----------------------------------------------------------- seat cues
// Added to a seat's info panel (320 x 110 units); PlayerController shows each while it holds.

// The turn cue: a gold frame round the panel and an arrow on its inner side pointing at it.
void BuildTurnCue(PlayerController& seat, eng::Image& panel, bool right) {
  const Color gold = Color::Rgb(0xFFD54F);
  Object& cue = ui::Box(panel.object(), "TurnCue", {160, 55}, {320, 110});
  // Just outside the panel, so nothing on it is covered.
  const float t = 8, gap = 3, w = 320 + 2 * (gap + t), h = 110 + 2 * (gap + t);
  struct Bar { const char* name; Vec2 pos, size; };
  const Bar bars[4] = {{"Top", {160, -gap - t / 2}, {w, t}},
                       {"Bottom", {160, 110 + gap + t / 2}, {w, t}},
                       {"Left", {-gap - t / 2, 55}, {t, h}},
                       {"Right", {320 + gap + t / 2, 55}, {t, h}}};
  for (const Bar& b : bars) ui::Panel(cue, std::string("Frame") + b.name, b.pos, b.size, gold, t / 2).raycastTarget = false;
  // The arrow: a chevron whose tip points at the panel from the side facing the other column.
  Object& arrow = ui::Box(cue, "TurnArrow", {right ? -34.0f : 354.0f, 55}, {30, 40});
  const float dir = right ? -1.0f : 1.0f;  // +1: the arms open to the right, the tip points left
  for (int k = 0; k < 2; ++k) {
    const float up = k == 0 ? -1.0f : 1.0f;
    auto& arm = ui::Panel(arrow, k == 0 ? "ArmUpper" : "ArmLower", {15 + dir * 5, 20 + up * 8}, {28, 9}, gold, 4.5f);
    arm.raycastTarget = false;
    arm.object().transform.localEulerAngles.z = 45.0f * up * dir;
  }
  cue.SetActive(false);
  seat.TurnCue = &cue;
  seat.TurnArrow = &arrow;
}

// The computer badge: a chip with a robot's head across the foot of the avatar.
void BuildComputerBadge(PlayerController& seat, eng::Image& panel, bool right) {
  const float ax = right ? 320.0f - 58.0f : 58.0f;
  auto& chip = ui::Panel(panel.object(), "ComputerBadge", {ax, 96}, {58, 32}, Color::Rgb(0x263238), 16);
  chip.raycastTarget = false;
  Object& c = chip.object();
  const Color light = Color::Rgb(0xCFD8DC), dark = Color::Rgb(0x263238);
  ui::Panel(c, "Antenna", {29, 6}, {3, 6}, light).raycastTarget = false;
  ui::Panel(c, "AntennaTip", {29, 4}, {6, 6}, Color::Rgb(0xFFD54F), 3).raycastTarget = false;
  ui::Panel(c, "Head", {29, 18}, {30, 18}, light, 5).raycastTarget = false;
  ui::Panel(c, "EyeLeft", {23, 17}, {6, 6}, dark, 3).raycastTarget = false;
  ui::Panel(c, "EyeRight", {35, 17}, {6, 6}, dark, 3).raycastTarget = false;
  ui::Panel(c, "EarLeft", {12, 18}, {4, 8}, light, 2).raycastTarget = false;
  ui::Panel(c, "EarRight", {46, 18}, {4, 8}, light, 2).raycastTarget = false;
  c.SetActive(false);
  seat.ComputerBadge = &c;
}

// The team badge: the seat's colour linked to its partner's, under the name.
void BuildTeamBadge(PlayerController& seat, eng::Image& panel, bool right) {
  // The name runs from x 108 (left panels) or ends at x 212 (right panels).
  auto& pill = ui::Panel(panel.object(), "TeamBadge", {right ? 176.0f : 144.0f, 80}, {68, 28},
                         Color{0, 0, 0, 0.45f}, 14);
  pill.raycastTarget = false;
  Object& p = pill.object();
  ui::Panel(p, "Link", {34, 14}, {22, 5}, Color::White(), 2.5f).raycastTarget = false;
  for (size_t k = 0; k < 2; ++k) {
    const float x = k == 0 ? 15.0f : 53.0f;
    ui::Panel(p, k == 0 ? "RimOwn" : "RimPartner", {x, 14}, {22, 22}, Color::White(), 11).raycastTarget = false;
    auto& dot = ui::Panel(p, k == 0 ? "Own" : "Partner", {x, 14}, {17, 17}, Color::White(), 8.5f);
    dot.raycastTarget = false;
    seat.TeamBadgeColors[k] = &dot;
  }
  p.SetActive(false);
  seat.TeamBadge = &p;
}

void BuildSeatCues(PlayerController& seat, eng::Image& panel, bool right) {
  BuildTeamBadge(seat, panel, right);
  BuildComputerBadge(seat, panel, right);
  BuildTurnCue(seat, panel, right);
}

// Info panel: avatar on the board's outer side, name, country, timer ring, markers.
void BuildInfoPanel(Scene& sc, PlayerController& seat, int s) {
  const bool right = OnRight(s);
  const float px = right ? 720.0f - 175.0f : 175.0f;
  const float py = AtTop(s) ? kTopPanelY : kBottomPanelY;
  auto& panel = ui::Panel(*sc.canvas, "InfoPanel_" + std::to_string(s), {px, py}, {320, 110}, Color::White(), 18);
  panel.sprite = sc.gc.GetPlayerInfoPanel(seat.Alignment, seat.ColorIndex);
  seat.ImgProfileContainer = &panel;
  BuildAvatar(seat, panel, right);
  // The texts keep clear of the avatar's ring and of the panel's edge; a long name is drawn
  // smaller and, past that, cut with an ellipsis, so it never runs out of its panel.
  const float tx = right ? 106.0f : 214.0f;
  const auto align = right ? eng::TextAlign::MiddleRight : eng::TextAlign::MiddleLeft;
  auto& name = ui::Label(panel.object(), "TxtName", {tx, 38}, {kNameWidth, 40}, "", 28, Color::White());
  name.SetBold(true);
  name.SetAlignment(align);
  name.SetFitWidth(true);
  seat.TxtName = &name;
  sc.gc.Text_PlayerName[size_t(s)] = &name;
  auto& country = ui::Label(panel.object(), "TxtCountryName", {right ? 122.0f : 198.0f, 76}, {148, 30}, "",
                            20, Color{1, 1, 1, 0.85f});
  country.SetAlignment(align);
  country.SetFitWidth(true);
  seat.TxtCountryName = &country;
  auto& flag = ui::Panel(panel.object(), "Flag", {right ? 24.0f : 296.0f, 76}, {30, 20}, Color::Clear());
  seat.ImgCountryFlag = &flag;
  for (int k = 0; k < 5; ++k) {
    auto& ball = ui::Panel(panel.object(), "RedBall_" + std::to_string(k),
                           {(right ? 40.0f : 140.0f) + 22.0f * float(k), 100}, {16, 16},
                           Color::Rgb(0xD50000), 8);
    ball.object().SetActive(false);
    seat.RedBall.push_back(&ball.object());
  }
  for (int c = 0; c < 4; ++c) {
    auto& left = ui::Panel(panel.object(), std::string("PlayerLeft_") + kColorNames[c], {160, 55},
                           {300, 96}, Color{0, 0, 0, 0.6f}, 16);
    ui::LineLabel(left.object(), "Text", {150, 48}, {300, 96}, eng::Loc().Get("play_player_left"), 30, Color::White());
    left.object().SetActive(false);
    seat.PlayerLeftImages.push_back(&left.object());
  }
  BuildSeatCues(seat, panel, right);
  // Inactive seats stay hidden along with their info panel.
  panel.object().SetActive(false);
}

// The four seats, each made whole (controller, container and pins, dice, info panel) before the
// next, since the match engine counts the children of the board and the canvas in that order.
void BuildSeats(Scene& sc) {
  Object& seatsRoot = sc.e.CreateObject("Seats");
  for (int s = 0; s < 4; ++s) {
    PlayerController& seat = BuildSeat(sc, seatsRoot, s);
    BuildPinContainer(sc, seat, s);
    BuildDice(sc, seat, s);
    BuildInfoPanel(sc, seat, s);
  }
}

// Count badges over stacks of one seat's pins, above the board and under every popup.
void BuildStackCounts(Scene& sc) {
  Object& root = ui::Fill(*sc.canvas, "StackCounts");
  auto& badges = root.AddComponent<StackCountBadges>();
  badges.Controller = &sc.gc;
  // Sixteen pins make at most eight stacks.
  for (int k = 0; k < 8; ++k) {
    auto& badge = ui::Panel(root, "StackCount_" + std::to_string(k), {0, 0}, {34, 34},
                            Color{0.08f, 0.08f, 0.1f, 0.85f}, 17);
    badge.raycastTarget = false;
    auto& count = ui::Label(badge.object(), "Count", {17, 17}, {34, 34}, "", 22, Color::White());
    count.SetBold(true);
    badge.object().SetActive(false);
    badges.Badges.push_back(&badge);
    badges.Counts.push_back(&count);
  }
}

// ----------------------------------------------------------- HUD and popups

// The menu button, the rules button, the pot and the turn notice.
void BuildTopBar(Scene& sc) {
  Object& canvasObj = *sc.canvas;
  auto& menuBtn = ui::TextButton(canvasObj, "ButtonMenu", {60, 60}, {84, 72}, "", Color::Rgb(0x37474F), 40);
  for (int k = 0; k < 3; ++k)
    ui::Panel(menuBtn.object(), "Bar_" + std::to_string(k), {42, 22.0f + 14.0f * float(k)}, {44, 6}, Color::White(), 3)
        .raycastTarget = false;
  sc.gc.ButtonMenu = &menuBtn;
  auto& infoBtn = ui::TextButton(canvasObj, "ButtonInfo", {660, 60}, {84, 72}, "?",
                                 Color::White(), 40);
  infoBtn.targetGraphic->color = Color::White();
  if (auto* t = infoBtn.object().Find("Text")) t->GetComponent<eng::Text>()->color = Color::Rgb(0x37474F);
  sc.gc.ButtonInfo = &infoBtn;
  auto& potBg = ui::Panel(canvasObj, "Pot", {360, 60}, {300, 64}, Color{0, 0, 0, 0.45f}, 32);
  auto& pot = ui::LineLabel(potBg.object(), "WinningAmount", {150, 32}, {300, 64}, "", 30,
                        Color::Rgb(0xFFD54F));
  pot.SetBold(true);
  sc.gc.WinningAmount = &pot;
  auto& turnAnim = ui::LineLabel(canvasObj, "TurnAnimation", {360, 1240}, {600, 50}, eng::Loc().Get("play_your_turn"), 32,
                             Color::Rgb(0xFFD54F));
  turnAnim.object().SetActive(false);
  sc.gc.TurnAnimation = &turnAnim.object();
}

// Which variant the match plays, in small letters under the pot, clear of the seats' panels.
void BuildVariantLabel(Scene& sc) {
  const std::string key = PopupVariationPlayOffline::ModeTextKey(Constants::GameMode);
  if (key.empty()) return;
  auto& label = ui::LineLabel(*sc.canvas, "VariantLabel", {360, 114}, {300, 30},
                          eng::Loc().Get("offline_variant") + ": " + eng::Loc().Get(key), 22, Color{1, 1, 1, 0.8f});
  label.raycastTarget = false;
}

// The match info popup: variation, team-up and the rules button.
Object& BuildInfoPopup(GameController& gc, Object& canvasObj) {
  auto& info = ui::Panel(canvasObj, "InfoPopup", {360, 360}, {460, 220}, Color{0.1f, 0.12f, 0.15f, 0.95f}, 18);
  ui::LineLabel(info.object(), "LabelVariation", {120, 50}, {200, 40}, eng::Loc().Get("play_info_variation"), 26, Color::White());
  ui::LineLabel(info.object(), "LabelTeamUp", {120, 100}, {200, 40}, eng::Loc().Get("play_info_team_up"), 26, Color::White());
  auto& varText = ui::LineLabel(info.object(), "VariationType", {330, 50}, {200, 40}, "", 26, Color::Rgb(0xFFD54F));
  auto& teamText = ui::LineLabel(info.object(), "TeamUpType", {330, 100}, {200, 40}, "", 26, Color::Rgb(0xFFD54F));
  auto& rulesBtn = ui::TextButton(info.object(), "Button_Rules", {230, 170}, {200, 56}, eng::Loc().Get("play_rules"),
                                  Color::Rgb(0xF9A825), 26);
  info.object().SetActive(false);
  info.object().AddComponent<BackKeyPopup>();
  auto& infoHandler = info.object().AddComponent<Info_PopupHandeller>();
  infoHandler.Controller = &gc;
  infoHandler.VariationType = &varText;
  infoHandler.TeamUpType = &teamText;
  infoHandler.Button_Rules = &rulesBtn;
  return info.object();
}

// In-match menu popup with the match info entry.
void BuildMatchMenu(Scene& sc) {
  Object& canvasObj = *sc.canvas;
  auto& menu = ui::Panel(canvasObj, "PopupMenu", {170, 210}, {280, 170}, Color{0.1f, 0.12f, 0.15f, 0.95f}, 16);
  sc.gc.PopupMenu = &menu.object();
  auto& infoEntry = ui::TextButton(menu.object(), "ButtonMatchInfo", {140, 50}, {240, 64},
                                   eng::Loc().Get("play_match_info"), Color::Rgb(0x546E7A), 26);
  auto& leaveEntry = ui::TextButton(menu.object(), "ButtonLeave", {140, 122}, {240, 64},
                                    eng::Loc().Get("play_leave"), Color::Rgb(0xC62828), 26);
  leaveEntry.onClick.AddListener([m = &menu.object(), gc = eng::Ref<GameController>(&sc.gc)] {
    m->SetActive(false);
    if (GameController* controller = gc.get()) controller->Lobby();
  });
  menu.object().SetActive(false);
  menu.object().AddComponent<BackKeyPopup>();

  Object& info = BuildInfoPopup(sc.gc, canvasObj);
  infoEntry.onClick.AddListener([m = &menu.object(), i = &info] {
    m->SetActive(false);
    i->SetActive(true);
  });
}

// Searching-for-players panel (online only).
void BuildSearchingPanel(Scene& sc) {
  GameController& gc = sc.gc;
  auto& searching = ui::Panel(*sc.canvas, "SearchingPlayer", {360, 640}, {720, 1280}, Color{0.05f, 0.07f, 0.1f, 0.92f});
  gc.SearchingPlayer = &searching.object();
  ui::LineLabel(searching.object(), "Title", {360, 360}, {600, 60}, eng::Loc().Get("play_searching"), 36, Color::White());
  for (int k = 0; k < 4; ++k) {
    const Vec2 at{k % 2 == 0 ? 200.0f : 520.0f, k < 2 ? 560.0f : 820.0f};
    Object& slot = ui::Box(searching.object(), "Slot_" + std::to_string(k), at, {220, 220});
    auto& img = ui::Panel(slot, "RealPlayerImage", {110, 80}, {140, 140}, Color::Rgb(0xB0BEC5), 70);
    auto& nm = ui::LineLabel(slot, "RealPlayerName", {110, 190}, {220, 40}, "", 26, Color::White());
    gc.Playerlist.push_back(&slot);
    gc.gamePlayers[size_t(k)]->RealPlayerImage = &img;
    gc.gamePlayers[size_t(k)]->RealPlayerName = &nm;
    if (k == 0) {
      gc.searching_myPlayerImg = &img;
      gc.searching_myPlayerName = &nm;
    }
  }
  searching.object().SetActive(false);
}

// Message popup: its handler's object stays active, the panel shows and hides.
void BuildMessagePopup(Scene& sc) {
  Object& respObj = ui::Fill(*sc.canvas, "ResponsePopup");
  auto& resp = respObj.AddComponent<ResponsePopupHandeller>();
  auto& respPanel = ui::Panel(respObj, "Panel", {360, 640}, {560, 320}, Color{0.1f, 0.12f, 0.15f, 0.97f}, 20);
  resp.Title = &ui::LineLabel(respPanel.object(), "Title", {280, 50}, {500, 50}, "", 32, Color::Rgb(0xFFD54F));
  resp.TextMsg = &ui::Label(respPanel.object(), "TextMsg", {280, 150}, {500, 120}, "", 26, Color::White());
  resp.TextMsg->SetWrap(true);
  resp.TextMsg->SetFitWidth(true);  // kept inside its rect's height
  resp.ok = &ui::TextButton(respPanel.object(), "ok", {280, 265}, {180, 60}, eng::Loc().Get("button_ok"),
                              Color::Rgb(0x43A047), 28);
  resp.Panel = &respPanel.object();
  respPanel.object().SetActive(false);
  sc.gc.ResponsePopup = &respObj;
}

// The room event dispatcher, off until the controller enables it for an online match.
void BuildEventController(Scene& sc) {
  Object& obj = sc.e.CreateObject("EventController");
  obj.SetActive(false);
  auto& events = obj.AddComponent<EventController>();
  events.Controller = &sc.gc;
  events.SetEnabled(false);
  obj.SetActive(true);
  sc.gc.EventController = &events;
}

// Everything is wired: the controller wakes and sets the match up, and the seats that take part
// show their info panel.
void WakeController(GameController& gc) {
  gc.object().SetActive(true);
  for (int s = 0; s < 4; ++s)
    if (gc.PinContainerObjects[size_t(s)]->ActiveSelf())
      gc.gamePlayers[size_t(s)]->ImgProfileContainer->object().SetActive(true);
}

}  // namespace

void BuildGamePlayScene(eng::Engine& e) {
  const Materials mats = MakeMaterials();
  BuildCamera(e);
  Scene sc{e, BuildController(e, mats), mats};
  // The running match lives as long as the scene; the set-up (the controller's start) begins it.
  Object& sessionObj = e.CreateObject("MatchSession");
  auto& session = sessionObj.AddComponent<MatchSession>();
  session.Controller = &sc.gc;
  sc.gc.Session = &session;
  sc.session = &session;
  BuildBoard(sc);
  BuildTemplates(sc);
  BuildMatchParts(sc);
  BuildSeats(sc);
  BuildStackCounts(sc);
  BuildTopBar(sc);
  BuildVariantLabel(sc);
  BuildMatchMenu(sc);
  BuildChat(sc.gc, *sc.canvas, *sc.templates);
  BuildSearchingPanel(sc);
  BuildMessagePopup(sc);
  // Rules popup template, instantiated under the canvas by the rules buttons.
  sc.gc.Rules_Popup = &BuildPopupRules(*sc.templates);
  // Result popups, the game-closed popup, the prize bubble, the busy overlay and the back key.
  BuildEndOfMatchUi(e, sc.gc, *sc.canvas, *sc.templates);
  BuildEventController(sc);
  WakeController(sc.gc);
}

}  // namespace scenes
