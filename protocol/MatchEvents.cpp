/*
 * Builds one table of match events from the LUDO_MATCH_EVENTS list and answers from it: the whole
 * table, an event by its code, or a Markdown description. Each entry carries a pointer to its
 * payload's model description, and the Markdown is written by walking those models and the ones
 * nested in them.
 */
#include "protocol/MatchEvents.h"

#include <algorithm>
#include <array>

namespace protocol::match {
namespace {

// Both returns are compiled for every entry, so even an event without a payload must name a model
// type that wire::Describe accepts.
template <class Model>
const wire::ModelInfo* InfoOf(PayloadKind kind) {
  if (kind == PayloadKind::None) return nullptr;
  return &wire::Describe<Model>();
}

// Built on the first call and constant afterwards, so the spans and Event pointers handed out stay
// valid until static destruction.
const std::vector<Event>& Registry() {
  static const std::vector<Event> events = {
#define LUDO_MATCH_ENTRY_(name, code, direction, kind, model) \
  Event{#name, name, Direction::direction, PayloadKind::kind, InfoOf<model>(PayloadKind::kind)},
      LUDO_MATCH_EVENTS(LUDO_MATCH_ENTRY_)
#undef LUDO_MATCH_ENTRY_
  };
  return events;
}

void AppendTable(std::string& out, const wire::ModelInfo& model) {
  out += "| Field | Type | Meaning |\n|---|---|---|\n";
  for (const wire::FieldInfo& f : model.fields) {
    std::string type(wire::ToString(f.type));
    if (f.nested) type += (f.type == wire::JsonType::List ? " of `" : " `") + f.nested->name + "`";
    out += "| `" + f.name + "` | " + type + " |  |\n";
  }
}

// The nested models a payload reaches, each once, in the order its fields name them.
void CollectNested(const wire::ModelInfo& model, std::vector<const wire::ModelInfo*>& out) {
  for (const wire::FieldInfo& f : model.fields) {
    // A model is recorded before its own fields are visited, which ends the recursion when models
    // refer to each other. The walk goes depth first: fields B and C, with D inside B, give B, D,
    // C.
    if (!f.nested || std::find(out.begin(), out.end(), f.nested) != out.end()) continue;
    out.push_back(f.nested);
    CollectNested(*f.nested, out);
  }
}

}  // namespace

std::span<const Event> Events() {
  return Registry();
}

// If two entries shared a code, the first in the list would win; an unknown code gives null.
const Event* FindEvent(uint8_t code) {
  for (const Event& e : Registry())
    if (e.code == code) return &e;
  return nullptr;
}

std::string_view EventName(uint8_t code) {
  const Event* e = FindEvent(code);
  return e ? e->name : std::string_view();
}

std::string_view ToString(Direction direction) {
  switch (direction) {
    case Direction::ClientToServer:
      return "client to server";
    case Direction::ServerToClients:
      return "server to clients";
    case Direction::Both:
      return "both";
  }
  return "both";
}

std::string_view ToString(PayloadKind kind) {
  switch (kind) {
    case PayloadKind::None:
      return "none";
    case PayloadKind::Object:
      return "object";
    case PayloadKind::List:
      return "list";
    case PayloadKind::StringTable:
      return "string table";
  }
  return "none";
}

std::string EventsMarkdown() {
  std::string out = "## Events\n";
  for (const Event& e : Registry()) {
    out +=
        "\n### " + std::string(e.name) + " (" + std::to_string(static_cast<int>(e.code)) + ")\n\n";
    out += "Direction: " + std::string(ToString(e.direction)) + ". Payload: ";
    switch (e.payload) {
      case PayloadKind::None:
        out += "none";
        break;
      case PayloadKind::Object:
        out += "object `" + e.model->name + "`";
        break;
      case PayloadKind::List:
        out += "list of `" + e.model->name + "`";
        break;
      case PayloadKind::StringTable:
        out += "string table";
        break;
    }
    out += ".\n";
    // The model is null only for PayloadKind::None, so the dereferences above hold and a string
    // table event also gets a field table.
    if (!e.model) continue;
    out += "\n";
    AppendTable(out, *e.model);
    // Collected afresh for each event, so a model used by two events is written out under both.
    std::vector<const wire::ModelInfo*> nested;
    CollectNested(*e.model, nested);
    for (const wire::ModelInfo* n : nested) {
      out += "\n#### `" + n->name + "`\n\n";
      AppendTable(out, *n);
    }
  }
  return out;
}

}  // namespace protocol::match
