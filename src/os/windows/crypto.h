// The Windows class of the crypto service: the service as it is, with its key file under
// ".zelq" in the user's application data.
#pragma once

#include "net/crypto/crypto.h"

namespace windows {

class crypto : virtual public ::crypto::crypto {
public:
  explicit crypto(quelm::application* app = nullptr);
  ~crypto() override;

  string key_file_path() override;
};

}  // namespace windows
