// The vault on the desktop's real Secret Service, when the session has one
// (scripts/test starts an unlocked gnome-keyring). Uses a provider id of its
// own so that a developer's saved keys are never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "net/vault.h"

namespace mavo::net {
namespace {

TEST(SecretService, WriteReadReplaceDelete) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no D-Bus session";
  auto store = platform::make_credential_store();
  const std::string provider = "mavo-test-" + std::to_string(::getpid());
  const std::string user = "provider:" + provider;
  if (auto probe = store->read(kCredentialService, user); !probe) GTEST_SKIP() << "no Secret Service: " << probe.error().message;

  auto written =
      store->write(kCredentialService, user, write_stored_credential({"sk-first-0123456789", "localhost"}), "localhost");
  // A keyring daemon unlocked with an empty password in a fresh home has no
  // default collection to write to; that is the session's set-up, not ours.
  if (!written && (written.error().message.find("does not exist") != std::string::npos ||
                   written.error().message.find("no default collection") != std::string::npos))
    GTEST_SKIP() << "the Secret Service has no default collection: " << written.error().message;
  ASSERT_TRUE(written.ok()) << written.error().message;
  auto first = read_stored_credential(*store, provider);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(first.value());
  EXPECT_EQ(first.value()->key, "sk-first-0123456789");
  EXPECT_EQ(secret_status(*store, provider).value(), "localhost");
  auto peek = store->peek(kCredentialService, user);
  ASSERT_TRUE(peek.ok() && peek.value()) << (peek.ok() ? "no entry" : peek.error().message);
  EXPECT_EQ(peek.value()->host, "localhost");  // kept in the clear, beside the key

  // Bound to another host: the earlier entry does not stay behind.
  ASSERT_TRUE(store->write(kCredentialService, user, write_stored_credential({"sk-second-0123456789", "example.com"}),
                           "example.com")
                  .ok());
  EXPECT_EQ(read_stored_credential(*store, provider).value()->key, "sk-second-0123456789");
  EXPECT_EQ(store->peek(kCredentialService, user).value()->host, "example.com");
  EXPECT_TRUE(store->remove(kCredentialService, user).value());
  EXPECT_EQ(read_stored_credential(*store, provider).value(), std::nullopt);

  ASSERT_TRUE(store->write(kCredentialService, user, "not a record", "example.com").ok());
  EXPECT_EQ(secret_status(*store, provider).error().message, "Stored credential is unreadable");

  EXPECT_TRUE(secret_delete(*store, provider).ok());
  EXPECT_EQ(secret_status(*store, provider).value(), std::nullopt);
  EXPECT_TRUE(secret_delete(*store, provider).ok());  // nothing left is no error
}

}  // namespace
}  // namespace mavo::net
