// Passwords at rest are Argon2id hashes that carry their own salt and cost; only the right
// password matches, and nothing that is not one of our hashes ever does.
#include <gtest/gtest.h>

#include <string>

#include "server/auth/Passwords.h"

namespace pw = server::passwords;

TEST(Passwords, AHashMatchesItsPasswordOnlyAndNeverHoldsIt) {
  const std::string password = "correct horse ' battery; DROP TABLE";
  const auto hash = pw::Hash(password, pw::Least());
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
  EXPECT_EQ(hash->find(password), std::string::npos);
  EXPECT_TRUE(pw::Verify(password, *hash));
  for (const std::string wrong : {"correct horse ' battery; DROP TABL", "Correct horse ' battery; DROP TABLE", ""})
    EXPECT_FALSE(pw::Verify(wrong, *hash)) << wrong;
  // Salted: the same password twice gives two hashes, both matching.
  const auto again = pw::Hash(password, pw::Least());
  ASSERT_TRUE(again);
  EXPECT_NE(*hash, *again);
  EXPECT_TRUE(pw::Verify(password, *again));
}

TEST(Passwords, WhatIsNotOneOfOurHashesNeverMatches) {
  for (const std::string& stored : {std::string(), std::string("secret"), std::string("$argon2i$v=19$m=4096,t=3,p=1$abc$def"),
                                   std::string("$argon2id$v=19$broken"), std::string(300, '$')})
    EXPECT_FALSE(pw::Verify("secret", stored)) << stored;
}

TEST(Passwords, EmptyAndOverlongPasswordsAreRefusedBeforeAnyWork) {
  EXPECT_FALSE(pw::Hash("", pw::Least()));
  EXPECT_FALSE(pw::Hash(std::string(pw::kMaxPasswordBytes + 1, 'x'), pw::Least()));
  EXPECT_TRUE(pw::Hash(std::string(pw::kMaxPasswordBytes, 'x'), pw::Least()));
}

TEST(Passwords, AHashMadeWithAnotherCostAsksToBeMadeAgain) {
  const auto cheap = pw::Hash("pin 1234", pw::Least());
  ASSERT_TRUE(cheap);
  EXPECT_FALSE(pw::NeedsRehash(*cheap, pw::Least()));
  EXPECT_TRUE(pw::NeedsRehash(*cheap, pw::Interactive()));
}
