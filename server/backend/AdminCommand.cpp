/*
 * Runs one operator command against the store and returns a process exit code. Run picks the
 * handler from the first word, the handler picks its verb from the second, and Parse sorts the
 * remaining words before the store is asked for anything. Bad input travels as a UsageError up to
 * Run, which prints the usage and returns 2; a refusal by the store goes through Refused and
 * returns 1. Results go to the output stream and complaints to the error stream, with stored text
 * passed through Printable on the way. The two public entry points differ only in where the
 * password line comes from.
 */
#include "server/backend/AdminCommand.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/auth/Passwords.h"
#include "server/backend/AccountCodes.h"
#include "server/store/Ledger.h"

namespace server::backend {
namespace {

using store::Account;
using store::Notice;
using store::Store;
using store::StoreError;
using store::Withdrawal;
using Code = StoreError::Code;

// Help writes this to the output stream, a UsageError to the error stream. Nothing ties it to the
// option sets the handlers pass to Parse, so a new option has to be added in both places.
constexpr const char* kUsage =
    "usage: ludo-server admin COMMAND ...\n"
    "  account open --email E --gold N [--bonus] [--name NAME]   (the password is read from standard "
    "input)\n"
    "  account disable USERID | account enable USERID\n"
    "  account signout USERID|EMAIL   (ends every session of the account, on every node)\n"
    "  account show USERID|EMAIL\n"
    "  account list [TEXT] [--limit N]\n"
    "  gold adjust USERID AMOUNT --reason TEXT --key KEY [--bonus]\n"
    "  notice add --title T --message M [--type Notice|Maintenance] --from TIME --to TIME "
    "[--forced]\n"
    "  notice list | notice remove ID\n"
    "  version set --android X --ios Y [--android-link URL] [--ios-link URL] | version show\n"
    "  withdrawal list [--pending] | withdrawal settle ID [--note T] | withdrawal reject ID "
    "[--note T]\n"
    "  audit\n"
    "TIME is unix seconds or ISO 8601 (2026-03-01T18:30:00Z; no zone means UTC).\n";

// The settings "version set" writes, shared with the backend that answers the app's version check.
constexpr const char* kAndroidVersion = "app_version_android";
constexpr const char* kIosVersion = "app_version_ios";
constexpr const char* kAndroidLink = "android_link";
constexpr const char* kIosLink = "ios_link";

// How many rows a list shows at most unless told otherwise.
constexpr size_t kListLimit = 100;
// "withdrawal list" takes no --limit, so this cap is fixed, unlike kListLimit, which an operator
// can override.
constexpr size_t kWithdrawalLimit = 1000;
// New accounts draw their player id and referral code again on a clash; with 10^8 and 36^8
// codes a clash is rare, so a few tries are plenty and a run of clashes means something is wrong.
constexpr int kCodeAttempts = 20;

// Bad usage: the caller typed something this command does not take (exit 2, with the usage).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using PasswordReader = std::function<std::optional<std::string>()>;

// Lives for one call of Run. It holds references, so the store and both streams must outlast that
// call; readPassword is a callback so that only "account open" touches the password input.
struct Context {
  Store& store;
  PasswordReader readPassword;
  std::ostream& out;
  std::ostream& err;
};

// One command's words after its name: positional words, options with a value, flags.
struct Parsed {
  std::vector<std::string> positional;
  // Keyed by the option as typed, dashes included, so lookups are written Value("--gold").
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  bool Has(const std::string& option) const { return values.count(option) != 0; }
  // Required options are enforced here, when a handler reads them, and not in Parse. The reference
  // points into this Parsed and is good only as long as it is.
  const std::string& Value(const std::string& option) const {
    auto it = values.find(option);
    if (it == values.end()) throw UsageError(option + " is required");
    return it->second;
  }
  // Returns a copy because the fallback is often a temporary.
  std::string ValueOr(const std::string& option, const std::string& fallback) const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
  }
};

// `from` is the index of the first word after the command's name: 2 for "gold adjust ...", 1 for
// "audit". Options and positional words may come in any order. An unknown option, a repeated one
// or a wrong number of positional words throws, so a handler that gets a Parsed back can index
// positional up to its own minimum.
Parsed Parse(const std::vector<std::string>& words, size_t from,
             const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions,
             size_t minPositional, size_t maxPositional) {
  Parsed p;
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Tested before the option sets so that the operator learns why it is refused, where "unknown
    // option" would only invite another try.
    if (w == "--password" || w.rfind("--password=", 0) == 0)
      throw UsageError("a password is never given as an argument (others can read it in ps); "
                       "it is read from standard input");
    // A single dash does not make an option, which lets a negative amount such as -50 arrive as a
    // positional word.
    if (w.size() > 2 && w.rfind("--", 0) == 0) {
      if (flagOptions.count(w)) {
        if (!p.flags.insert(w).second) throw UsageError(w + " is given twice");
      } else if (valueOptions.count(w)) {
        if (i + 1 >= words.size()) throw UsageError(w + " needs a value");
        // The next word is taken as the value whatever it looks like, dashes included. emplace
        // leaves an existing entry alone, so a false `second` reveals the repeat; w still refers
        // to the option's word after i has moved on.
        if (!p.values.emplace(w, words[++i]).second) throw UsageError(w + " is given twice");
      } else {
        throw UsageError("unknown option " + w);
      }
      continue;
    }
    p.positional.push_back(w);
  }
  if (p.positional.size() < minPositional) throw UsageError("too few arguments");
  if (p.positional.size() > maxPositional)
    throw UsageError("unexpected argument \"" + p.positional[maxPositional] + "\"");
  return p;
}

// Reads the whole text as a signed 64-bit decimal or throws a UsageError that names `what`.
int64_t ParseInt(const std::string& text, const std::string& what) {
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (!text.empty() && *begin == '+') ++begin;  // "+50" reads as a credit, like "-50" a debit
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // from_chars stops at the first character it cannot use, so "12x" leaves ptr short of end; a
  // number too large for 64 bits sets ec instead.
  if (text.empty() || ec != std::errc() || ptr != end)
    throw UsageError(what + " \"" + text + "\" is not a whole number");
  return value;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian): the zone-free inverse of gmtime.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, with January and February belonging to the year before, so that
  // a leap day comes last and shifts no later month.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is moved down by 399 first: year -1 falls
  // in era -1 with yoe 399, keeping yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March. The fraction yields the lengths of the months before: March gives 2 / 5 =
  // 0, April 155 / 5 = 31, May 308 / 5 = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves the origin to 1970. For 1970-01-01: y
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Unix seconds, or ISO 8601: YYYY-MM-DD, then optionally T (or a space) HH:MM[:SS], then
// optionally Z or +HH:MM / -HH:MM. Without a zone the time is UTC: an operator's server may run
// in any zone, and a maintenance window must not move with it.
int64_t ParseTime(const std::string& text, const std::string& what) {
  // A date without dashes counts as seconds: 20260301 is a moment in 1970, not a day in 2026. A
  // signed number is not digits only and fails below as a malformed date.
  const bool digitsOnly =
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (digitsOnly) return ParseInt(text, what);
  auto bad = [&] {
    return UsageError(what + " \"" + text + "\" is neither unix seconds nor an ISO 8601 time");
  };
  // The cursor that number and expect both advance; each piece below relies on the one before
  // having left it just past its last character.
  size_t at = 0;
  // Takes exactly `width` digits, so "2026-3-1" is refused at the month and no field can grow
  // large enough to overflow.
  auto number = [&](size_t width) -> int64_t {
    if (at + width > text.size()) throw bad();
    int64_t v = 0;
    for (size_t k = 0; k < width; ++k) {
      char c = text[at + k];
      if (c < '0' || c > '9') throw bad();
      v = v * 10 + (c - '0');
    }
    at += width;
    return v;
  };
  auto expect = [&](char c) {
    if (at >= text.size() || text[at] != c) throw bad();
    ++at;
  };
  const int64_t year = number(4);
  expect('-');
  const int64_t month = number(2);
  expect('-');
  const int64_t day = number(2);
  int64_t hour = 0, minute = 0, second = 0, offset = 0;
  // Without a time of day the four values stay zero, which means midnight. A zone may still follow
  // a bare date.
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    hour = number(2);
    expect(':');
    minute = number(2);
    if (at < text.size() && text[at] == ':') {
      ++at;
      second = number(2);
    }
  }
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int64_t sign = text[at] == '-' ? -1 : 1;
    ++at;
    const int64_t oh = number(2);
    expect(':');
    const int64_t om = number(2);
    if (oh > 23 || om > 59) throw bad();
    // Local time is ahead of UTC by the offset, so it is subtracted at the end: 18:30+02:00 has
    // offset 7200 and becomes 16:30 UTC.
    offset = sign * (oh * 3600 + om * 60);
  }
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The order matters: month is known to be 1..12 before it indexes kMonthDays. The first test
  // refuses anything left over after the time, and second 60 is refused too.
  if (at != text.size() || month < 1 || month > 12 || day < 1 ||
      day > kMonthDays[month - 1] || hour > 23 || minute > 59 || second > 59)
    throw bad();
  // The table allows 29 February in any year; this takes it back for the common ones. 2024 and
  // 2000 pass, 2023 and 2100 do not.
  if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)))
    throw bad();
  // For 2026-03-01T18:30:00Z: 20513 days * 86400 + 66600 = 1772389800.
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

// Writes UTC in a form ParseTime reads back for four-digit years. A value gmtime_r cannot turn
// into a date is shown as the plain number.
std::string IsoTime(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return std::to_string(unix);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Text from the store shown on the operator's terminal: control characters (also the C1 ones
// UTF-8 spells as C2 80..9F) are written as escapes, so a player's name cannot move the cursor,
// recolour the screen or forge another line of the listing.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += "\\u00";
        out += kHex[next >> 4];
        out += kHex[next & 0x0F];
        ++i;
        continue;
      }
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      // Doubled so that a backslash followed by an n in a name cannot be taken for an escaped line
      // break.
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      // Bytes from 0x80 up are copied as they are, so names in other scripts stay readable.
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Applied to messages before Printable, which would otherwise show their line breaks as a literal
// \n in the middle of a sentence.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Reports the store's refusal and hands back exit code 1, so a handler can end with "return
// Refused(...)". The usage is left out because the words themselves were acceptable.
int Refused(Context& c, const StoreError& e) {
  c.err << "ludo-server admin: " << store::ToString(e.code) << ": " << Printable(OneLine(e.message))
        << "\n";
  return 1;
}

// Shows only whether a password is set, never its hash. Optional fields without a value print as
// blank.
void ShowAccount(Context& c, const Account& a) {
  c.out << "user id:       " << Printable(a.userId) << "\n"
        << "e-mail:        " << Printable(a.email.value_or("")) << "\n"
        << "name:          " << Printable(a.name) << "\n"
        << "player id:     " << Printable(a.playerId.value_or("")) << "\n"
        << "referral code: " << Printable(a.referralCode.value_or("")) << "\n"
        << "register type: " << Printable(a.registerType) << "\n"
        << "country id:    " << Printable(a.countryId) << "\n"
        << "facebook id:   " << Printable(a.facebookId) << "\n"
        << "password:      " << (a.passwordHash ? "set" : "none") << "\n"
        << "disabled:      " << (a.disabled ? "yes" : "no") << "\n"
        << "gold:          " << a.gold << "\n"
        << "withdrawable:  " << a.Withdrawable() << "\n"
        << "bonus gold:    " << a.bonusGold << "\n"
        << "created:       " << IsoTime(a.createdAt) << "\n";
}

// One account per line, split by tabs. Printable escapes tabs inside the text, so a name cannot
// shift the columns; the last column is there only for a disabled account.
void ListAccount(Context& c, const Account& a) {
  c.out << Printable(a.userId) << "\t" << Printable(a.playerId.value_or("-")) << "\t"
        << Printable(a.email.value_or("-")) << "\t" << Printable(a.name) << "\t" << a.gold << "\t"
        << a.bonusGold << (a.disabled ? "\tdisabled" : "") << "\n";
}

// Rejected leaves the switch and shares the final return, so the function returns a name on every
// path.
const char* StateName(Withdrawal::State s) {
  switch (s) {
    case Withdrawal::State::Pending:
      return "pending";
    case Withdrawal::State::Settled:
      return "settled";
    case Withdrawal::State::Rejected:
      break;
  }
  return "rejected";
}

void ListWithdrawal(Context& c, const Withdrawal& w) {
  // A decidedAt of zero means no decision yet and prints as "-".
  c.out << w.id << "\t" << Printable(w.userId) << "\t" << w.gold << "\t" << StateName(w.state)
        << "\t" << IsoTime(w.createdAt) << "\t" << (w.decidedAt ? IsoTime(w.decidedAt) : "-")
        << "\t" << Printable(w.note) << "\n";
}

// Wipes a password's bytes once it is hashed, so it does not linger in freed memory.
struct PasswordWiper {
  // A reference, so the string must outlive the wiper; declaring the wiper after the string gives
  // that order of destruction.
  std::string& text;
  ~PasswordWiper() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

// Checks the options, reads and hashes the password, creates the account, then credits the
// starting gold. Each step that can fail on bad input comes before the first write to the store.
int AccountOpen(Context& c, const Parsed& p) {
  const std::string& email = p.Value("--email");
  if (email.find('@') == std::string::npos)
    throw UsageError("--email \"" + email + "\" is not an e-mail address");
  const int64_t gold = ParseInt(p.Value("--gold"), "--gold");
  if (gold < 0) throw UsageError("--gold is the starting gold, zero or more");
  // An operator's grant is money the player may withdraw, unless the operator says it is a gift.
  const store::GoldKind kind =
      p.flags.count("--bonus") ? store::GoldKind::Bonus : store::GoldKind::Withdrawable;
  // Read only after the options have passed, so a mistyped amount is reported without asking for a
  // password first.
  std::optional<std::string> password = c.readPassword();
  if (!password) throw UsageError("no password on standard input (one line)");
  // In place before the checks below, so the bytes are wiped on their throws as well as on a
  // normal return.
  PasswordWiper wipe{*password};
  if (password->empty()) throw UsageError("the password is empty");
  if (password->size() > passwords::kMaxPasswordBytes)
    throw UsageError("the password is longer than " +
                     std::to_string(passwords::kMaxPasswordBytes) + " bytes");
  std::optional<std::string> hash = passwords::Hash(*password);
  if (!hash) {
    c.err << "ludo-server admin: the password could not be hashed (out of memory?)\n";
    return 1;
  }

  store::NewAccount a;
  a.email = email;
  a.passwordHash = *hash;
  a.name = p.ValueOr("--name", email.substr(0, email.find('@')));
  a.registerType = "Login";
  // Ends only through a return inside. The hash is made once above, since only the two codes
  // change from one attempt to the next.
  for (int attempt = 1;; ++attempt) {
    a.playerId = NewPlayerId();
    a.referralCode = NewReferralCode();
    auto made = c.store.CreateAccount(a);
    if (made) {
      // The credit is a separate step after the account exists. If it is refused the account
      // stays, so the message gives its user id and the exit code is 1; starting gold of zero
      // skips the ledger.
      if (gold > 0) {
        auto credit = store::Ledger(c.store).Credit(made->userId, gold, "opening", "opening", kind);
        if (!credit) {
          c.err << "ludo-server admin: account " << made->userId
                << " was opened, but its starting gold was not given: "
                << Printable(OneLine(credit.error().message)) << "\n";
          return 1;
        }
      }
      c.out << made->userId << "\n";
      return 0;
    }
    const StoreError& e = made.error();
    // Fresh codes cure only a clash of codes; a Conflict over anything else would repeat. The two
    // are told apart by the store's message, so its wording "player id" and "referral code" is
    // relied on here.
    const bool codeClash = e.code == Code::Conflict &&
                           (e.message.find("player id") != std::string::npos ||
                            e.message.find("referral code") != std::string::npos);
    // The twentieth clash in a row is reported like any other refusal.
    if (!codeClash || attempt == kCodeAttempts) return Refused(c, e);
  }
}

// An account named by its user id, or by its e-mail when the text holds an '@'.
store::Result<Account> FindByIdOrEmail(Store& store, const std::string& text) {
  if (text.find('@') != std::string::npos) return store.FindAccountByEmail(text);
  return store.FindAccount(text);
}

// args[0] is "account" and args[1] the verb, which is why each Parse starts at 2.
int AccountCommand(Context& c, const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("account needs a command");
  const std::string& verb = args[1];
  if (verb == "open")
    return AccountOpen(c, Parse(args, 2, {"--email", "--gold", "--name"}, {"--bonus"}, 0, 0));
  if (verb == "disable" || verb == "enable") {
    // The word goes to UpdateAccount as a user id; unlike show and signout, these two verbs do not
    // look up an e-mail.
    Parsed p = Parse(args, 2, {}, {}, 1, 1);
    store::AccountUpdate u;
    u.disabled = verb == "disable";
    // A disabled account keeps no session: its tokens neither connect nor pass the API again.
    u.endSessions = u.disabled.value();
    auto changed = c.store.UpdateAccount(p.positional[0], u);
    if (!changed) return Refused(c, changed.error());
    c.out << Printable(changed->userId) << (changed->disabled ? " disabled" : " enabled") << "\n";
    return 0;
  }
  if (verb == "signout") {
    Parsed p = Parse(args, 2, {}, {}, 1, 1);
    // Looked up first because EndAllSessions is given a user id, while the operator may have typed
    // an e-mail.
    auto account = FindByIdOrEmail(c.store, p.positional[0]);
    if (!account) return Refused(c, account.error());
    auto generation = c.store.EndAllSessions(account->userId);
    if (!generation) return Refused(c, generation.error());
    c.out << Printable(account->userId) << " signed out everywhere (session generation " << *generation << ")\n";
    return 0;
  }
  if (verb == "show") {
    Parsed p = Parse(args, 2, {}, {}, 1, 1);
    auto account = FindByIdOrEmail(c.store, p.positional[0]);
    if (!account) return Refused(c, account.error());
    ShowAccount(c, *account);
    return 0;
  }
  if (verb == "list") {
    Parsed p = Parse(args, 2, {"--limit"}, {}, 0, 1);
    size_t limit = kListLimit;
    if (p.Has("--limit")) {
      int64_t n = ParseInt(p.Value("--limit"), "--limit");
      // Must come before the cast: -1 as a size_t would be an enormous limit.
      if (n <= 0) throw UsageError("--limit is one or more");
      limit = static_cast<size_t>(n);
    }
    auto accounts = c.store.SearchAccounts(p.positional.empty() ? "" : p.positional[0], limit);
    if (!accounts) return Refused(c, accounts.error());
    for (const auto& a : *accounts) ListAccount(c, a);
    return 0;
  }
  throw UsageError("unknown account command \"" + verb + "\"");
}

int GoldCommand(Context& c, const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != "adjust") throw UsageError("gold takes: adjust");
  Parsed p = Parse(args, 2, {"--reason", "--key"}, {"--bonus"}, 2, 2);
  const int64_t amount = ParseInt(p.positional[1], "AMOUNT");
  // Withdrawable gold unless --bonus; a negative amount takes only from the part named.
  const store::GoldKind kind =
      p.flags.count("--bonus") ? store::GoldKind::Bonus : store::GoldKind::Withdrawable;
  // --reason and --key are both mandatory, since Value throws without them. Running the command
  // again with the same key yields the first run's entry.
  auto entry = store::Ledger(c.store).Adjust(p.positional[0], amount, p.Value("--reason"),
                                             p.Value("--key"), kind);
  if (!entry) return Refused(c, entry.error());
  // The account's gold now: for a repeated key the row is the first run's, and later gold may
  // have moved since.
  auto account = c.store.FindAccount(p.positional[0]);
  // The adjustment already stands here, so a failed lookup does not fail the command: the entry's
  // own balance is printed and the split into withdrawable and bonus is left out.
  c.out << "balance " << (account ? account->gold : entry->balanceAfter);
  if (account) c.out << " (withdrawable " << account->Withdrawable() << ", bonus " << account->bonusGold << ")";
  c.out << "\n";
  return 0;
}

int NoticeCommand(Context& c, const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("notice needs a command");
  const std::string& verb = args[1];
  if (verb == "add") {
    Parsed p =
        Parse(args, 2, {"--title", "--message", "--type", "--from", "--to"}, {"--forced"}, 0, 0);
    Notice n;
    n.title = p.Value("--title");
    n.message = p.Value("--message");
    n.type = p.ValueOr("--type", "Notice");
    if (n.type != "Notice" && n.type != "Maintenance")
      throw UsageError("--type is Notice or Maintenance");
    n.startsAt = ParseTime(p.Value("--from"), "--from");
    n.stopsAt = ParseTime(p.Value("--to"), "--to");
    // Equal times are accepted; only an end before the start is refused.
    if (n.stopsAt < n.startsAt) throw UsageError("--to is before --from");
    n.forced = p.flags.count("--forced") != 0;
    auto added = c.store.AddNotice(n);
    if (!added) return Refused(c, added.error());
    c.out << added->id << "\n";
    return 0;
  }
  if (verb == "list") {
    // Called for its checks alone: a stray word throws, and the result is not needed.
    Parse(args, 2, {}, {}, 0, 0);
    auto notices = c.store.Notices();
    if (!notices) return Refused(c, notices.error());
    for (const auto& n : *notices)
      c.out << n.id << "\t" << n.type << "\t" << IsoTime(n.startsAt) << "\t" << IsoTime(n.stopsAt)
            << "\t" << (n.forced ? "forced" : "-") << "\t" << Printable(n.title) << "\t"
            << Printable(n.message) << "\n";
    return 0;
  }
  if (verb == "remove") {
    Parsed p = Parse(args, 2, {}, {}, 1, 1);
    auto removed = c.store.RemoveNotice(ParseInt(p.positional[0], "ID"));
    if (!removed) return Refused(c, removed.error());
    // The word has passed ParseInt by now and holds nothing but digits and signs, so it is printed
    // without Printable.
    c.out << "removed notice " << p.positional[0] << "\n";
    return 0;
  }
  throw UsageError("unknown notice command \"" + verb + "\"");
}

// A store link the app opens: only a web address, never a local file or another scheme.
void CheckLink(const std::string& option, const std::string& url) {
  // The comparison is case-sensitive, so the scheme has to be typed in lower case.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
    throw UsageError(option + " is an http:// or https:// address");
  // The cast matters where char is signed: a byte from 0x80 up would be negative there and count
  // as below 0x20.
  for (char ch : url)
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F)
      throw UsageError(option + " holds a space or a control character");
}

int VersionCommand(Context& c, const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("version needs a command");
  if (args[1] == "set") {
    Parsed p = Parse(args, 2, {"--android", "--ios", "--android-link", "--ios-link"}, {}, 0, 0);
    // Everything to be written is gathered and checked first, so a usage error leaves all four
    // settings as they were. Both versions are required each time.
    std::vector<std::pair<const char*, std::string>> writes{{kAndroidVersion, p.Value("--android")},
                                                            {kIosVersion, p.Value("--ios")}};
    for (const auto& [option, key] : {std::pair{"--android-link", kAndroidLink},
                                      std::pair{"--ios-link", kIosLink}}) {
      // A link that is not given is left out of the writes and keeps its stored value.
      if (!p.Has(option)) continue;
      CheckLink(option, p.Value(option));
      writes.emplace_back(key, p.Value(option));
    }
    for (const auto& [key, value] : writes) {
      if (value.empty()) throw UsageError(std::string("an empty value for ") + key);
    }
    // Written one at a time in list order, versions before links. The first refusal ends the
    // command with the earlier keys already set; a rerun writes them all again.
    for (const auto& [key, value] : writes) {
      auto set = c.store.SetSetting(key, value);
      if (!set) return Refused(c, set.error());
    }
    c.out << "version set\n";
    return 0;
  }
  if (args[1] == "show") {
    Parse(args, 2, {}, {}, 0, 0);
    for (const char* key : {kAndroidVersion, kIosVersion, kAndroidLink, kIosLink}) {
      auto value = c.store.Setting(key);
      // Two layers: the outer result says whether the store could answer, the inner optional
      // whether the key was ever set. An unset key is shown as such and is no error.
      if (!value) return Refused(c, value.error());
      c.out << key << "\t" << (*value ? Printable(**value) : "(not set)") << "\n";
    }
    return 0;
  }
  throw UsageError("unknown version command \"" + args[1] + "\"");
}

int WithdrawalCommand(Context& c, const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("withdrawal needs a command");
  const std::string& verb = args[1];
  if (verb == "list") {
    Parsed p = Parse(args, 2, {}, {"--pending"}, 0, 0);
    // Left empty unless --pending is given, which asks the store for withdrawals in any state.
    std::optional<Withdrawal::State> state;
    if (p.flags.count("--pending")) state = Withdrawal::State::Pending;
    auto list = c.store.Withdrawals(state, kWithdrawalLimit);
    if (!list) return Refused(c, list.error());
    for (const auto& w : *list) ListWithdrawal(c, w);
    return 0;
  }
  if (verb == "settle" || verb == "reject") {
    Parsed p = Parse(args, 2, {"--note"}, {}, 1, 1);
    // The id must be a whole number; whether this withdrawal can still be decided is left to the
    // store, whose refusal is reported. The row printed afterwards is the one it returned.
    auto decided = c.store.DecideWithdrawal(
        ParseInt(p.positional[0], "ID"),
        verb == "settle" ? Withdrawal::State::Settled : Withdrawal::State::Rejected,
        p.ValueOr("--note", ""));
    if (!decided) return Refused(c, decided.error());
    ListWithdrawal(c, *decided);
    return 0;
  }
  throw UsageError("unknown withdrawal command \"" + verb + "\"");
}

int AuditCommand(Context& c, const std::vector<std::string>& args) {
  // Starts at 1 because audit has no verb, so any further word is refused.
  Parse(args, 1, {}, {}, 0, 0);
  auto faults = c.store.Audit();
  if (!faults) return Refused(c, faults.error());
  auto totals = c.store.Totals();
  if (!totals) return Refused(c, totals.error());
  // Totals are printed even when there are faults. Withdrawable is not stored in them but derived
  // as gold less bonus.
  c.out << "accounts " << totals->accounts << "\tgold " << totals->gold << "\twithdrawable "
        << totals->gold - totals->bonusGold << "\tbonus " << totals->bonusGold << "\n";
  for (const auto& f : *faults) c.out << Printable(f) << "\n";
  // Faults make the exit code 1, so a script can tell without reading the listing; the faults
  // themselves go to the output stream and only their number to the error stream.
  if (!faults->empty()) {
    c.err << "ludo-server admin: the audit found " << faults->size() << " fault(s)\n";
    return 1;
  }
  c.out << "no faults\n";
  return 0;
}

// Takes args by value because it may remove the first word. Every handler runs inside the try, so
// standard exceptions become an exit code here.
int Run(std::vector<std::string> args, Store& store, PasswordReader readPassword,
        std::ostream& out, std::ostream& err) {
  // The leading "admin" is optional, so the caller may pass the words with or without it.
  if (!args.empty() && args[0] == "admin") args.erase(args.begin());
  Context c{store, std::move(readPassword), out, err};
  try {
    if (args.empty()) throw UsageError("a command is missing");
    const std::string& command = args[0];
    if (command == "help" || command == "--help" || command == "-h") {
      out << kUsage;
      return 0;
    }
    if (command == "account") return AccountCommand(c, args);
    if (command == "gold") return GoldCommand(c, args);
    if (command == "notice") return NoticeCommand(c, args);
    if (command == "version") return VersionCommand(c, args);
    if (command == "withdrawal") return WithdrawalCommand(c, args);
    if (command == "audit") return AuditCommand(c, args);
    throw UsageError("unknown command \"" + command + "\"");
  } catch (const UsageError& e) {
    // UsageError is itself a std::exception, so this handler must stay ahead of the general one,
    // or bad usage would return 1 without the usage text.
    err << "ludo-server admin: " << Printable(e.what()) << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    // Also where a failure of the random source in NewPlayerId or NewReferralCode ends up.
    err << "ludo-server admin: " << Printable(OneLine(e.what())) << "\n";
    return 1;
  }
}

// No value means the input ended before any character; an empty line is an empty string.
// AccountOpen reports the two differently. A last line without a line break still counts.
std::optional<std::string> ReadLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // Drops the carriage return of a CRLF line, which would otherwise become part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Echo off while a person types the password at a terminal, restored however the read ends.
class EchoOff {
 public:
  EchoOff() {
    // With a pipe or file as input nothing is changed and active_ stays false, which also
    // suppresses the prompt.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards anything typed ahead that was not yet read. active_ is true only if the
    // change took, so the destructor restores only what was altered.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  // A copy would restore the terminal when it died, turning echo back on while the original was
  // still in use.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

// Reads the password from the given stream, without a prompt or terminal handling. The lambda
// refers to `in`, which is enough because it is only called during Run.
int RunAdminCommand(const std::vector<std::string>& args, Store& store, std::istream& in,
                    std::ostream& out, std::ostream& err) {
  return Run(args, store, [&in] { return ReadLine(in); }, out, err);
}

int RunAdminCommand(const std::vector<std::string>& args, Store& store, std::ostream& out,
                    std::ostream& err) {
  auto readFromStdin = [&err]() -> std::optional<std::string> {
    EchoOff echoOff;
    // The prompt goes to the error stream, so the output stream carries only results, such as the
    // new user id.
    if (echoOff.active()) err << "password: " << std::flush;
    auto line = ReadLine(std::cin);
    // The Enter that ended the password was not echoed, so the line is closed by hand.
    if (echoOff.active()) err << "\n";
    return line;
  };
  return Run(args, store, readFromStdin, out, err);
}

}  // namespace server::backend
