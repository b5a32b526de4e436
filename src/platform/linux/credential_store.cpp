// The credential store on the Secret Service (gnome-keyring, KWallet): one
// item per (service, user) pair, in the default collection.
#include <libsecret/secret.h>

#include "platform/credential_store.h"
#include "platform/linux/gobject_ptr.h"

namespace mavo::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "app.mavo.companion";
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

struct SecretFree {
  void operator()(gchar* p) const { secret_password_free(p); }  // wipes before freeing
};

Error store_error(const gtk::GErrorPtr& error) {
  return fail(error && error->message ? error->message : "the Secret Service did not answer");
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<void> write(const std::string& service, const std::string& user, const std::string& secret) override {
    GError* raw = nullptr;
    const std::string label = "Mavo (" + user + ")";
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                             &raw, "service", service.c_str(), "account", user.c_str(), nullptr);
    gtk::GErrorPtr error(raw);
    if (!ok || error) return store_error(error);
    return {};
  }

  Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override {
    GError* raw = nullptr;
    std::unique_ptr<gchar, SecretFree> secret(
        secret_password_lookup_sync(schema(), nullptr, &raw, "service", service.c_str(), "account", user.c_str(), nullptr));
    gtk::GErrorPtr error(raw);
    if (error) return store_error(error);
    if (!secret) return std::optional<std::string>();
    return std::optional<std::string>(secret.get());
  }

  Result<bool> remove(const std::string& service, const std::string& user) override {
    GError* raw = nullptr;
    gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &raw, "service", service.c_str(), "account", user.c_str(), nullptr);
    gtk::GErrorPtr error(raw);
    if (error) return store_error(error);
    return removed == TRUE;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace mavo::platform
