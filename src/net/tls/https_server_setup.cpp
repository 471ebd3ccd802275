#include "net/tls/https_server_setup.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "filesystem/md5.h"
#include "net/tls/tls_state.h"

namespace sockets {

namespace {

// Lengths below 2048 bits are too weak to offer; they are neither read nor used.
constexpr int dh_lengths[] = {2048, 4096};

struct dh_table {
  std::mutex mutex;
  EVP_PKEY* entries[2] = {nullptr, nullptr};
};

dh_table& dh_parameters() {
  static dh_table table;
  return table;
}

EVP_PKEY* read_parameters(const std::string& file) {
  BIO* in = BIO_new_file(file.c_str(), "r");
  if (in == nullptr) return nullptr;
  EVP_PKEY* key = PEM_read_bio_Parameters(in, nullptr);
  BIO_free(in);
  if (key != nullptr && EVP_PKEY_is_a(key, "DH") != 1) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  return key;
}

}  // namespace

string dh_parameter_file(const string& certificate_setting, int bits) {
  std::string path = certificate_setting.c_str();
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return string((path + ".dh" + std::to_string(bits) + ".pem").c_str());
}

void https_server_setup(tcp_socket& socket, const string& certificate_setting, const string& cipher_setting) {
  const std::string setting = certificate_setting.c_str();
  std::string id = setting;
  if (is_inline_pem(setting)) {
    file::md5 digest;
    digest.update(setting.data(), setting.size());
    id = "cat://" + digest.hex_digest();
  }
  const std::string ciphers = cipher_setting.c_str();
  EVP_PKEY* chosen = nullptr;
  if (ciphers.find("DH") != std::string::npos) {
    dh_table& table = dh_parameters();
    std::lock_guard lock(table.mutex);
    for (std::size_t i = 0; i < std::size(dh_lengths); ++i) {
      if (table.entries[i] == nullptr)
        table.entries[i] = read_parameters(dh_parameter_file(certificate_setting, dh_lengths[i]).c_str());
      if (table.entries[i] != nullptr && chosen == nullptr) chosen = table.entries[i];
    }
  }
  // The table never lets go of its entries, so the parameters chosen tell set-ups apart.
  const std::string variant = "https\n" + ciphers + '\n' + std::to_string(reinterpret_cast<std::uintptr_t>(chosen));
  set_up_server_context(socket, id, setting, "", TLS_server_method(), variant, [&](SSL_CTX* context) {
    if (ciphers.find("DH") != std::string::npos) {
      bool installed = false;
      if (chosen != nullptr && EVP_PKEY_up_ref(chosen) == 1) {
        installed = SSL_CTX_set0_tmp_dh_pkey(context, chosen) == 1;
        if (!installed) EVP_PKEY_free(chosen);
      }
      // Without a file of ours, OpenSSL picks well-known groups of a fitting size.
      if (!installed) SSL_CTX_set_dh_auto(context, 1);
    }
    // Elliptic-curve key exchange on the P-256 curve, the one curve such a setting asks for.
    if (ciphers.find("ECDH") != std::string::npos) SSL_CTX_set1_groups_list(context, "P-256");
    SSL_CTX_set_options(context, SSL_CTX_get_options(context) | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // An empty setting keeps OpenSSL's default list, not a list with RC4, 3DES and plain RSA in it.
    if (!ciphers.empty()) SSL_CTX_set_cipher_list(context, ciphers.c_str());
  });
}

}  // namespace sockets
