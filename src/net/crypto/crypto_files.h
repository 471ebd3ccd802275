// What the crypto service's files share: the PEM password callback that refuses (an enciphered
// key is refused, never asked for on the terminal).
#pragma once

namespace crypto {

int refuse_pem_password(char* buffer, int size, int writing, void* data);

}  // namespace crypto
