/*
 * Compares a Markdown description of the match events with the protocol's own event table and
 * returns each difference as a readable sentence. The text is split into lines, the events section
 * is located, and its headings become entries that hold line ranges rather than copies of text.
 * Each event is then matched to its entry by name, and direction, payload form and field tables
 * are compared with the model metadata, nested models included. Problems gather in one vector
 * passed down by reference, so a check that stops early for one event still leaves the others to
 * be reported.
 */
#include "tests/protocol/MatchDocCheck.h"

#include <algorithm>
#include <optional>
#include <regex>

namespace matchdoc {
namespace {

using protocol::match::Event;
using protocol::wire::FieldInfo;
using protocol::wire::ModelInfo;

// Strips spaces, tabs and carriage returns from both ends. Text with nothing else in it gives an
// empty string, returned early because `substr` throws when started at `npos`.
std::string Trim(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

// Splits on '\n' and drops one trailing '\r', so both line-ending styles compare alike. The `<=`
// in the loop keeps the piece after a final newline: "a\n" gives "a" and "", and empty text gives
// one empty line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string line(text.substr(start, stop - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The cells of a table row, split on the pipes that are not escaped.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 0; i < row.size(); ++i) {
    // An escaped pipe is cell text: `a \| b` stays one cell and reads `a | b`. The extra increment
    // skips the pipe so that it is not taken as a separator next time round.
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  cells.push_back(Trim(cell));
  // A row "| a | b |" has an empty cell before the first pipe and after the last.
  if (!cells.empty() && cells.front().empty()) cells.erase(cells.begin());
  // One empty cell at most goes from each end, so an empty last column survives: "| a | |" splits
  // into "", "a", "", "" and ends as "a", "".
  if (!cells.empty() && cells.back().empty() && !row.empty() && Trim(row).back() == '|')
    cells.pop_back();
  return cells;
}

struct Row {
  std::string field;  // without its backticks
  std::string type;   // the first word of the Type column
};

// The first table at or after `from` and before `to`; none when there is no table.
std::optional<std::vector<Row>> TableIn(const std::vector<std::string>& lines, size_t from,
                                        size_t to) {
  size_t i = from;
  while (i < to && Trim(lines[i]).rfind('|', 0) != 0) ++i;
  if (i >= to) return std::nullopt;
  std::vector<Row> rows;
  ++i;  // the header
  // The separator row is recognised by its dashes and is optional. A header with no rows under it
  // gives an empty vector, which is different from no table at all.
  if (i < to && Trim(lines[i]).find("---") != std::string::npos) ++i;
  for (; i < to && Trim(lines[i]).rfind('|', 0) == 0; ++i) {
    const std::vector<std::string> cells = Cells(Trim(lines[i]));
    Row row;
    if (!cells.empty()) {
      row.field = cells[0];
      if (row.field.size() >= 2 && row.field.front() == '`' && row.field.back() == '`')
        row.field = row.field.substr(1, row.field.size() - 2);
    }
    // With no space in the cell, `find` gives `npos` and the whole cell is the type; "string
    // (optional)" gives "string".
    if (cells.size() > 1) row.type = cells[1].substr(0, cells[1].find(' '));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Field names must match the model's in number, spelling and order. A difference there is reported
// once with both lists, and types are then not compared, because the loop below pairs row i with
// field i and needs equal lengths.
void CompareTable(const std::string& where, const ModelInfo& model, const std::vector<Row>& rows,
                  std::vector<std::string>& problems) {
  std::vector<std::string> documented;
  for (const Row& r : rows) documented.push_back(r.field);
  std::vector<std::string> keys;
  for (const FieldInfo& f : model.fields) keys.push_back(f.name);
  if (documented != keys) {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    std::string got;
    for (const std::string& k : documented) got += (got.empty() ? "" : ", ") + k;
    problems.push_back(where + ": the table lists [" + got + "], `" + model.name + "` writes [" +
                       list + "]");
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string_view type = protocol::wire::ToString(model.fields[i].type);
    if (rows[i].type != type)
      problems.push_back(where + ": `" + rows[i].field + "` is documented as " + rows[i].type +
                         ", `" + model.name + "` writes " + std::string(type));
  }
}

// Depth-first walk over the models reachable through fields. `out` is also the visited set,
// compared by pointer, and a model goes in before its own fields are walked, so models that refer
// to each other still end the recursion.
void CollectNested(const ModelInfo& model, std::vector<const ModelInfo*>& out) {
  for (const FieldInfo& f : model.fields) {
    if (!f.nested || std::find(out.begin(), out.end(), f.nested) != out.end()) continue;
    out.push_back(f.nested);
    CollectNested(*f.nested, out);
  }
}

// Builds the exact wording that the payload pattern in `CheckEntry` captures, since the two are
// compared as strings. Object and List events must have a model, because it is dereferenced here.
std::string ExpectedPayload(const Event& e) {
  using protocol::match::PayloadKind;
  switch (e.payload) {
    case PayloadKind::None:
      return "none";
    case PayloadKind::Object:
      return "object `" + e.model->name + "`";
    case PayloadKind::List:
      return "list of `" + e.model->name + "`";
    case PayloadKind::StringTable:
      return "string table";
  }
  return "";
}

// One event's heading and the half-open range of lines that belongs to it.
struct Entry {
  std::string name;
  int code = -1;
  size_t begin = 0;  // the heading's line
  size_t end = 0;    // one past the entry's last line
};

// Checks one entry against its event. Code and direction differences are reported and checking
// goes on, but a missing or different payload line ends it, since the tables could then belong to
// another model.
void CheckEntry(const Event& e, const Entry& entry, const std::vector<std::string>& lines,
                std::vector<std::string>& problems) {
  const std::string where(e.name);
  static const std::regex direction(R"(Direction: (client to server|server to clients|both)\.)");
  // The last group wants a full stop, white space or the line's end after the form, so "none" does
  // not match the start of a longer word.
  static const std::regex payload(
      R"(Payload: (none|object `\w+`|list of `\w+`|string table)(\.|\s|$))");
  std::optional<std::string> documentedDirection, documentedPayload;
  size_t payloadLine = entry.begin;
  // The first matching line wins for each of the two; later mentions in the entry's prose are
  // ignored.
  for (size_t i = entry.begin + 1; i < entry.end; ++i) {
    std::smatch m;
    if (!documentedDirection && std::regex_search(lines[i], m, direction))
      documentedDirection = m[1];
    if (!documentedPayload && std::regex_search(lines[i], m, payload)) {
      documentedPayload = m[1];
      payloadLine = i;
    }
  }
  if (entry.code != e.code)
    problems.push_back(where + ": the heading gives code " + std::to_string(entry.code) +
                       ", the protocol " + std::to_string(static_cast<int>(e.code)));
  const std::string wantDirection(protocol::match::ToString(e.direction));
  if (!documentedDirection)
    problems.push_back(where + ": no \"Direction:\" line");
  else if (*documentedDirection != wantDirection)
    problems.push_back(where + ": direction \"" + *documentedDirection +
                       "\", the protocol's is \"" + wantDirection + "\"");
  const std::string wantPayload = ExpectedPayload(e);
  if (!documentedPayload) {
    problems.push_back(where + ": no \"Payload:\" line of the known forms");
    return;
  }
  if (*documentedPayload != wantPayload) {
    problems.push_back(where + ": payload \"" + *documentedPayload + "\", the protocol's is \"" +
                       wantPayload + "\"");
    return;
  }
  // Payloads without a model have no fields to compare.
  if (!e.model) return;
  // The payload's own table comes before the first nested model's heading.
  size_t nestedStart = entry.end;
  for (size_t i = payloadLine + 1; i < entry.end; ++i)
    if (lines[i].rfind("#### ", 0) == 0) {
      nestedStart = i;
      break;
    }
  const std::optional<std::vector<Row>> table = TableIn(lines, payloadLine + 1, nestedStart);
  if (!table) {
    problems.push_back(where + ": no table of the payload's fields");
    return;
  }
  CompareTable(where, *e.model, *table, problems);
  std::vector<const ModelInfo*> nested;
  CollectNested(*e.model, nested);
  for (const ModelInfo* n : nested) {
    const std::string heading = "#### `" + n->name + "`";
    // `entry.end` stands for "not found", as it lies one past the last line searched.
    size_t at = entry.end;
    for (size_t i = nestedStart; i < entry.end; ++i)
      if (Trim(lines[i]) == heading) {
        at = i;
        break;
      }
    if (at == entry.end) {
      problems.push_back(where + ": no \"" + heading + "\" table for the nested model");
      continue;
    }
    // The search stops at the next "#### " heading, so a model without a table is reported instead
    // of being compared with its neighbour's.
    size_t next = entry.end;
    for (size_t i = at + 1; i < entry.end; ++i)
      if (lines[i].rfind("#### ", 0) == 0) {
        next = i;
        break;
      }
    const std::optional<std::vector<Row>> nestedTable = TableIn(lines, at + 1, next);
    if (!nestedTable)
      problems.push_back(where + ": \"" + heading + "\" has no table");
    else
      CompareTable(where + " " + n->name, *n, *nestedTable, problems);
  }
}

}  // namespace

// Returns the problems found, empty when there are none. Without the events section that single
// problem is the whole result.
std::vector<std::string> Check(std::string_view markdown, std::span<const Event> events) {
  std::vector<std::string> problems;
  const std::vector<std::string> lines = Lines(markdown);
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (Trim(lines[i]) == "## Events") {
      start = i;
      break;
    }
  if (start == lines.size()) return {"no \"## Events\" section"};
  size_t stop = lines.size();
  // The space in each prefix matters: "### NAME (1)" does not start with "## ", so event headings
  // do not end the section.
  for (size_t i = start + 1; i < lines.size(); ++i)
    if (lines[i].rfind("## ", 0) == 0 || lines[i].rfind("# ", 0) == 0) {
      stop = i;
      break;
    }

  // At most three digits are accepted for the code, which keeps `std::stoi` below within range.
  static const std::regex heading(R"(^### ([A-Za-z0-9_]+) \((\d{1,3})\)\s*$)");
  std::vector<Entry> entries;
  for (size_t i = start + 1; i < stop; ++i) {
    if (lines[i].rfind("### ", 0) != 0) continue;
    std::smatch m;
    if (!std::regex_match(lines[i], m, heading)) {
      problems.push_back("the heading \"" + lines[i] + "\" is not of the form \"### NAME (code)\"");
      continue;
    }
    // An entry is first given the section's end as its own, then cut short here when the next
    // well-formed heading turns up.
    if (!entries.empty()) entries.back().end = i;
    entries.push_back(Entry{m[1], std::stoi(m[2]), i, stop});
  }

  for (const Entry& entry : entries) {
    // Name and code are looked up separately, so a known name paired with another event's code
    // passes here and is reported by `CheckEntry`.
    const bool known = std::any_of(events.begin(), events.end(),
                                   [&](const Event& e) { return e.name == entry.name; });
    const bool knownCode = std::any_of(events.begin(), events.end(),
                                       [&](const Event& e) { return e.code == entry.code; });
    if (!known || !knownCode)
      problems.push_back("the document names " + entry.name + " (" + std::to_string(entry.code) +
                         "), which the protocol does not define");
  }
  // Codes must strictly rise, so two neighbours with the same code are reported as well.
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].code <= entries[i - 1].code)
      problems.push_back(entries[i].name + " (" + std::to_string(entries[i].code) +
                         ") comes after " + entries[i - 1].name + " (" +
                         std::to_string(entries[i - 1].code) + "): entries go in code order");

  for (const Event& e : events) {
    std::vector<const Entry*> found;
    for (const Entry& entry : entries)
      if (entry.name == e.name) found.push_back(&entry);
    if (found.empty()) {
      problems.push_back(std::string(e.name) + ": no entry \"### " + std::string(e.name) + " (" +
                         std::to_string(static_cast<int>(e.code)) + ")\"");
      continue;
    }
    // With duplicates, the first entry alone is checked in detail.
    if (found.size() > 1) problems.push_back(std::string(e.name) + ": more than one entry");
    CheckEntry(e, *found.front(), lines, problems);
  }
  return problems;
}

}  // namespace matchdoc
