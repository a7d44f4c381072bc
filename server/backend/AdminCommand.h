#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace server::backend {

// `ludo-server admin ...`: the operator's maintenance over the store — accounts, gold
// corrections, start-up notices, the latest app versions, withdrawals and the money audit.
// `args` are the words after "admin" (a leading "admin" is skipped). Answers go to `out`,
// refusals to `err` as one line. Returns the exit code: 0 done, 1 the store refused or failed
// (or the audit found faults), 2 bad usage (the usage text follows on `err`).
//
// A password is never taken from the arguments, which every user of the machine can read in
// `ps`: "account open" reads it as one line from standard input (without echo on a terminal).
int RunAdminCommand(const std::vector<std::string>& args, server::store::Store& store,
                    std::ostream& out, std::ostream& err);

// The same, reading a password from `in` instead of standard input (tests, scripts).
int RunAdminCommand(const std::vector<std::string>& args, server::store::Store& store,
                    std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace server::backend
