#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/store/StoreError.h"
#include "server/store/StoreTypes.h"

namespace server::store {

// The account backend's data: accounts, the gold ledger, stakes, prizes and signed-in devices.
// Implementations are safe to call from many threads at once, and several processes may share
// one database. Gold changes only through ApplyGold (see Ledger for the operations built on it).
class Store {
 public:
  virtual ~Store() = default;
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  virtual Result<Account> CreateAccount(const NewAccount& account) = 0;
  virtual Result<Account> FindAccount(const std::string& userId) = 0;
  // Ignores case: "Ann@X.org" finds "ann@x.org".
  virtual Result<Account> FindAccountByEmail(const std::string& email) = 0;
  virtual Result<Account> UpdateAccount(const std::string& userId, const AccountUpdate& update) = 0;

  // Applies every change of `op` in one transaction with one ledger row each, or none of them.
  // Refused with InsufficientGold when a balance would go below zero; with NotFound for an
  // unknown account. An operation whose idempotency key the user already used answers the
  // first result (replayed), also when both race; Conflict when the repeat differs.
  virtual Result<GoldResult> ApplyGold(const GoldOperation& op) = 0;

  // The account's ledger rows, oldest first.
  virtual Result<std::vector<LedgerEntry>> LedgerOf(const std::string& userId) = 0;

  virtual Status RecordSignIn(const DeviceSignIn& signIn) = 0;
  virtual Result<std::optional<DeviceSignIn>> SignedInDevice(const std::string& userId) = 0;

  // Looks for broken money invariants: an account whose gold is not the sum of its ledger, a
  // stake or prize record without its ledger rows. Empty when all is well; one line per fault.
  virtual Result<std::vector<std::string>> Audit() = 0;

  // The schema version the store runs on (the newest migration applied).
  virtual int SchemaVersion() const = 0;
};

}  // namespace server::store
