// Test support: a test CA and, signed by it, a server certificate for
// 127.0.0.1, 127.0.0.2 and localhost (server.pem, server.key), beside a self-signed
// certificate for the same names that no authority vouches for (other.pem,
// other.key); made by openssl in `dir`.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mirvane::testing {

struct TestPki {
  std::filesystem::path dir;
  explicit TestPki(const std::filesystem::path& d) : dir(d) {
    const std::string s = dir.string();
    const std::string cmd =
        "cd '" + s + "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca 2>/dev/null && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost 2>/dev/null && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf 2>/dev/null && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
  }
  std::filesystem::path ca() const { return dir / "ca.pem"; }
};

}  // namespace mirvane::testing
