// Binary streams over a data client's stored value: the input stream reads a snapshot of the
// key's bytes; the output stream collects bytes and stores them under the key on commit, and
// at its end what no commit stored.
#pragma once

#include <string>

#include "containers/string_array.h"
#include "database/id.h"
#include "streams/byte_stream.h"
#include "streams/memory_file.h"

namespace database {
class client;
}

namespace file {

class data_trigger_istream : public byte_stream {
public:
  data_trigger_istream(::database::client* client, const ::database::id& key);
  ~data_trigger_istream() override;

  // Whether a value was there to read.
  bool loaded() const { return m_loaded; }

private:
  ::memory_file m_memory;
  bool m_loaded = false;
};

class data_trigger_ostream : public byte_stream {
public:
  data_trigger_ostream(::database::client* client, const ::database::id& key);
  // Stores the bytes unless the last commit stored these very bytes, and says on the standard
  // error stream when that fails.
  ~data_trigger_ostream() override;

  // Stores everything written so far under the key; answers whether it was stored.
  bool commit();

private:
  bool unchanged_since_commit() const;

  ::memory_file m_memory;
  ::database::client* m_client;
  ::database::id m_key;
  bool m_committed = false;
  // What the last successful commit stored.
  std::string m_committed_bytes;
};

}  // namespace file

namespace database {

// A list of texts stored whole under one key of the client (its count, then each text, in the
// binary stream form): false, with the output untouched, when nothing readable is stored.
bool load_text_list(client* owner, const id& key, string_array<>& texts);
// Stores the list; false when it was not stored.
bool store_text_list(client* owner, const id& key, const string_array<>& texts);

}  // namespace database
