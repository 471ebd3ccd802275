// The trigger streams between the stream classes and a data client's storage.
#include "database/data_trigger_stream.h"

#include <cstdio>
#include <cstring>

#include "database/client.h"

namespace file {

// Copies the whole value into m_memory while constructing: data_load writes through this object's
// ostream side, and the seek back lets reads start at the first byte. With a null client nothing
// is loaded and loaded() stays false.
data_trigger_istream::data_trigger_istream(::database::client* client, const ::database::id& key)
    : m_memory(client != nullptr ? client->get_app() : nullptr) {
  set_file(&m_memory);
  if (client != nullptr) m_loaded = client->data_load(key, static_cast<ostream&>(*this));
  seek_to_begin();
}

// m_memory is destroyed before the byte_stream base, so it is detached here, while both still
// exist.
data_trigger_istream::~data_trigger_istream() { set_file(nullptr); }

data_trigger_ostream::data_trigger_ostream(::database::client* client, const ::database::id& key)
    : m_memory(client != nullptr ? client->get_app() : nullptr), m_client(client), m_key(key) {
  set_file(&m_memory);
}

bool data_trigger_ostream::commit() {
  if (m_client == nullptr) return false;
  // The writes left the position at the end; without the rewind data_save would find nothing to
  // read. The seek to the end afterwards lets later writes append.
  seek_to_begin();
  m_committed = m_client->data_save(m_key, static_cast<istream&>(*this), nullptr);
  // The copy is taken only on success. A failed commit clears m_committed, so the destructor tries
  // again.
  if (m_committed) m_committed_bytes.assign(reinterpret_cast<const char*>(m_memory.get_data()), m_memory.get_size());
  seek_to_end();
  return m_committed;
}

bool data_trigger_ostream::unchanged_since_commit() const {
  return m_committed && m_committed_bytes.size() == m_memory.get_size() &&
         (m_memory.get_size() == 0 || std::memcmp(m_committed_bytes.data(), m_memory.get_data(), m_memory.get_size()) == 0);
}

data_trigger_ostream::~data_trigger_ostream() {
  // The order matters: commit runs only with a client and with bytes that the last commit did not
  // store.
  if (m_client != nullptr && !unchanged_since_commit() && !commit()) {
    std::fprintf(stderr, "data_trigger_ostream: the value of %s was not stored\n", m_key.get_text().c_str());
  }
  set_file(nullptr);
}

}  // namespace file

namespace database {

bool load_text_list(client* owner, const id& key, string_array<>& texts) {
  try {
    ::file::data_trigger_istream stream(owner, key);
    if (!stream.loaded()) return false;
    // Reads into a local list, so a count of 3 followed by only two texts fails and leaves the
    // caller's list as it was.
    string_array<> read;
    int64 count = 0;
    stream.read(count);
    for (int64 i = 0; i < count && !stream.fail(); ++i) {
      string text;
      stream.read(text);
      if (!stream.fail()) read.add(text);
    }
    if (stream.fail()) return false;
    texts = read;
    return true;
  } catch (...) {
    return false;
  }
}

bool store_text_list(client* owner, const id& key, const string_array<>& texts) {
  ::file::data_trigger_ostream stream(owner, key);
  stream.write(static_cast<int64>(texts.get_count()));
  for (int i = 0; i < texts.get_count(); ++i) stream.write(texts[i]);
  return stream.commit();
}

}  // namespace database
