// The transactional editor.
#include "streams/edit_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "platform/kernel/kernel_files.h"
#include "streams/buffered_file.h"
#include "streams/file_failure.h"
#include "streams/file_helpers.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"

namespace file {

// ---- items ------------------------------------------------------------------------------------

bool edit_file::Item::read_byte(bool backward, filesize& position, byte& out) const {
  // Going backward, the position counts in the content after the change, where m_new stands; going
  // forward, it counts in the content before it, where m_old stands.
  const auto& here = backward ? m_new : m_old;
  const auto& there = backward ? m_old : m_new;
  const auto here_size = static_cast<filesize>(here.size());
  // Bytes ahead of the change are the same on both sides, so the position needs no shift.
  if (position < m_position) return false;
  if (position < m_position + here_size) {
    out = here[static_cast<std::size_t>(position - m_position)];
    return true;
  }
  // Past the change, the position moves by the size difference. With 3 bytes inserted at 10, going
  // backward, position 12 returns the third inserted byte, while 15 becomes 12 and the search goes
  // on.
  position += static_cast<filesize>(there.size()) - here_size;
  return false;
}

int64 edit_file::Item::get_delta() const { return static_cast<int64>(m_new.size()) - static_cast<int64>(m_old.size()); }

// Insertion and removal are each other's inverse; other operations, such as overwriting, keep
// their code in both directions.
int edit_file::Item::get_backward_operation() const {
  switch (get_forward_operation()) {
    case op_insert: return op_remove;
    case op_remove: return op_insert;
    default: return get_forward_operation();
  }
}

bool edit_file::GroupItem::read_byte(bool backward, filesize& position, byte& out) const {
  // Each member's position assumes the members before it are applied, so undoing must run from
  // last to first. The position is passed by reference and carries the shifts from one member to
  // the next.
  if (backward) {
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
      if ((*it)->read_byte(true, position, out)) return true;
    }
  } else {
    for (const auto& member : m_members) {
      if (member->read_byte(false, position, out)) return true;
    }
  }
  return false;
}

int64 edit_file::GroupItem::get_delta() const {
  int64 delta = 0;
  for (const auto& member : m_members) delta += member->get_delta();
  return delta;
}

// ---- the view ---------------------------------------------------------------------------------

edit_file::edit_file(quelm::application* app) : object(app) {}

edit_file::~edit_file() = default;

// Memory files and files already buffered are used directly. Others get a 128 KiB buffer, because
// mapped reads fetch one byte at a time.
void edit_file::attach_target(::file::file* target) {
  if (dynamic_cast<::memory_file*>(target) != nullptr || dynamic_cast<buffered_file*>(target) != nullptr) {
    m_target = target;
  } else {
    m_target = smart_pointer<::file::file>(adopt_new(new buffered_file(get_app(), target, 0x20000)));
  }
}

void edit_file::set_file(::file::file* target) {
  // The original file is kept beside m_target, which may be a buffering wrapper; saving needs the
  // original's path and reopens it.
  m_source = target;
  attach_target(target);
  m_length = m_target->get_length();
  m_target->seek(0, seek_begin);
  m_position = 0;
}

void edit_file::seek(filesize position) {
  if (position < 0) position = 0;
  // Without pending changes the target decides where the seek lands. Otherwise its length may
  // differ from the view's, so the position is clamped to m_length.
  if (is_clean() && m_target.is_set()) {
    m_position = m_target->seek(position, seek_begin);
  } else {
    m_position = std::min(position, m_length);
  }
}

edit_file::saved_route edit_file::route_to_saved() const {
  std::vector<const node*> saved_path;
  // Lists the saved node and its ancestors up to the root, nearest first.
  for (const node* n = m_saved; n != nullptr; n = n->parent) saved_path.push_back(n);
  saved_route route;
  const node* common = m_current;
  // Climbs from the current node to the first one also on the saved path, collecting the changes
  // to undo. The root is on both paths, so the climb ends.
  for (; std::find(saved_path.begin(), saved_path.end(), common) == saved_path.end(); common = common->parent) {
    route.undo.push_back(common->item.get());
  }
  // Walks from the shared node down to the saved one, giving the redo items in the order they were
  // made. With B saved and C current, both children of A, undo holds C and redo holds B.
  for (auto it = std::find(saved_path.begin(), saved_path.end(), common); it != saved_path.begin();) {
    --it;
    if (*it != common) route.redo.push_back((*it)->item.get());
  }
  return route;
}

bool edit_file::map_byte(filesize position, const saved_route& route, byte& out) {
  // Undo from the current node back to the node both share, then redo along the saved node's
  // branch; what is left is read from the target.
  filesize mapped = position;
  for (const Item* item : route.undo) {
    // True means the byte came from a change's own memory; false means mapped now holds the
    // position one step closer to the target.
    if (item->read_byte(true, mapped, out)) return true;
  }
  for (const Item* item : route.redo) {
    if (item->read_byte(false, mapped, out)) return true;
  }
  m_target->seek_from_begin(mapped);
  return m_target->read(&out, 1) == 1;
}

memsize edit_file::read(void* data, memsize count) {
  if (count == 0 || m_target.is_null()) return 0;
  if (is_clean()) {
    // The target may stand elsewhere after mapped reads: put it at the view's position.
    m_target->seek(m_position, seek_begin);
    const memsize got = m_target->read(data, count);
    m_position += got;
    return got;
  }
  auto* out = static_cast<byte*>(data);
  memsize done = 0;
  // Found once per call: the history does not change while the loop runs, and the route's raw
  // pointers are used only within it.
  const saved_route route = route_to_saved();
  while (done < count && m_position < m_length) {
    if (!map_byte(m_position, route, out[done])) break;
    ++done;
    ++m_position;
  }
  return done;
}

std::vector<byte> edit_file::read_range(filesize position, uint64 count) {
  std::vector<byte> bytes(static_cast<std::size_t>(count));
  // This moves the view's position, so callers remember theirs and set it again afterwards.
  seek(position);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const memsize got = read(bytes.data() + done, static_cast<memsize>(std::min<std::size_t>(bytes.size() - done, 0x10000)));
    if (got == 0) break;
    done += got;
  }
  // The result is shorter than asked when the content ends early; removal takes its length change
  // from this actual size.
  bytes.resize(done);
  return bytes;
}

void edit_file::add_item(const std::shared_ptr<Item>& item) {
  // While a group is open, changes are collected in the innermost one and reach the history tree
  // only with the outermost group.
  if (!m_open_groups.empty()) {
    m_open_groups.back()->m_members.push_back(item);
    return;
  }
  auto made = std::make_unique<node>();
  made->item = item;
  made->parent = m_current;
  // The new node is added beside existing children, so a branch that was undone survives a later
  // edit and can still be redone.
  m_current->children.push_back(std::move(made));
  m_current = m_current->children.back().get();
}

edit_file::Item* edit_file::insert(const void* data, memsize count) {
  auto item = std::make_shared<InsertItem>();
  item->m_position = m_position;
  // The bytes are copied into the item, so the caller's buffer is not needed afterwards.
  item->m_new.assign(static_cast<const byte*>(data), static_cast<const byte*>(data) + count);
  const filesize at = m_position;
  add_item(item);
  m_length += count;
  // The position stays at the start of the inserted bytes, unlike edit, which moves past what it
  // wrote.
  m_position = at;
  return item.get();
}

edit_file::Item* edit_file::remove(uint64 count) {
  const filesize at = std::min(m_position, m_length);
  // The count is cut at the end: at position 95 of 100, a request for 10 removes 5. When nothing
  // is left to remove, no step is recorded and null is returned.
  count = std::min<uint64>(count, static_cast<uint64>(m_length - at));
  if (count == 0) return nullptr;
  auto item = std::make_shared<DeleteItem>();
  item->m_position = at;
  // The old bytes must be read before the item is added, since afterwards the view no longer shows
  // them.
  item->m_old = read_range(at, count);
  add_item(item);
  m_length -= static_cast<filesize>(item->m_old.size());
  m_position = at;
  return item.get();
}

edit_file::Item* edit_file::edit(const void* data, memsize count) {
  const filesize at = std::min(m_position, m_length);
  auto item = std::make_shared<EditItem>();
  item->m_position = at;
  // Overwriting may run past the end. Writing 5 bytes at 98 of 100 saves 2 old bytes, so the delta
  // is 3, and both length and position become 103.
  item->m_old = read_range(at, std::min<uint64>(count, static_cast<uint64>(m_length - at)));
  item->m_new.assign(static_cast<const byte*>(data), static_cast<const byte*>(data) + count);
  add_item(item);
  m_length += item->get_delta();
  m_position = at + count;
  return item.get();
}

// The root stands for the state before the first change, so there is nothing to take back there.
bool edit_file::can_undo() const { return m_current != &m_root; }

bool edit_file::undo() {
  if (!can_undo()) return false;
  m_length -= m_current->item->get_delta();
  // Only the current pointer moves; the undone node remains its parent's child, where redo finds
  // it.
  m_current = m_current->parent;
  return true;
}

int edit_file::get_redo_count() const { return static_cast<int>(m_current->children.size()); }

bool edit_file::can_redo() const { return !m_current->children.empty(); }

bool edit_file::redo() {
  const int count = get_redo_count();
  if (count == 0 || m_branch >= count) return false;
  // A negative branch picks the newest child. With three children, -1 takes index 2 and 1 takes
  // index 1, while 3 was refused above.
  node* next = m_current->children[static_cast<std::size_t>(m_branch < 0 ? count - 1 : m_branch)].get();
  m_length += next->item->get_delta();
  m_current = next;
  return true;
}

void edit_file::begin_group() {
  auto group = std::make_shared<GroupItem>();
  group->m_enclosing = m_open_groups.empty() ? nullptr : m_open_groups.back().get();
  group->m_position = m_position;
  m_open_groups.push_back(group);
}

void edit_file::end_group() {
  if (m_open_groups.empty()) return;
  // The group is taken off the stack before it is added; otherwise add_item would put it inside
  // itself.
  std::shared_ptr<GroupItem> ended = m_open_groups.back();
  m_open_groups.pop_back();
  // An outermost group is one step of the history; a nested one a member of its enclosing group.
  add_item(ended);
}

bool edit_file::write_content(::file::file& target, bool text) {
  // The target is emptied before the view is read, so it must not be the file the view reads from.
  target.set_length(0);
  target.seek(0, seek_begin);
  seek(0);
  byte block[4096];
  // Kept across blocks, so a CR at the end of one and the LF at the start of the next stay a
  // single line end.
  bool after_cr = false;
  for (;;) {
    const memsize got = read(block, sizeof block);
    if (got == 0) break;
    if (!text) {
      target.write(block, got);
      continue;
    }
    std::string converted;
    converted.reserve(got + got / 16);
    for (memsize i = 0; i < got; ++i) {
      // Only a bare LF gains a CR: "a\nb\r\nc" becomes "a\r\nb\r\nc".
      if (block[i] == '\n' && !after_cr) converted.push_back('\r');
      converted.push_back(static_cast<char>(block[i]));
      after_cr = block[i] == '\r';
    }
    target.write(converted.data(), static_cast<memsize>(converted.size()));
  }
  target.flush();
  return true;
}

bool edit_file::write_to(::file::file* target) { return target != nullptr && write_content(*target, false); }

bool edit_file::write_text_to(::file::file* target) {
  if (target == nullptr || !write_content(*target, true)) return false;
  // The text form closes its target after writing; the binary form leaves it open.
  target->close();
  return true;
}

bool edit_file::save_to(ostream& stream) {
  seek(0);
  byte block[4096];
  for (;;) {
    const memsize got = read(block, sizeof block);
    if (got == 0) break;
    stream.write(block, got);
  }
  stream.flush();
  m_saved = m_current;
  return true;
}

void edit_file::save() {
  if (m_target.is_null()) return;
  const string path = m_source->get_file_path();
  // An existing file on disk is replaced through a temporary; content without such a path is
  // rewritten in the target itself.
  if (!path.is_empty() && is_file(path)) {
    const string temporary = temporary_beside(path);
    if (temporary.is_empty()) throw exception(get_app(), platform::os_error_to_file_cause(static_cast<int>(GetLastError())),
                                              static_cast<int>(GetLastError()), path);
    smart_pointer<::file::file> out = open_file(get_app(), temporary, open_read | open_write | open_create | open_binary);
    if (out.is_null()) throw exception(get_app(), 0, -1, temporary);
    try {
      write_content(*out, false);
      out->close();
    } catch (...) {
      // The file is let go before the delete, which Windows can refuse while it is open.
      out.release();
      DeleteFileA(temporary);
      throw;
    }
    out.release();
    // The old file stays whole until the new one replaces it in one step.
    m_target.release();
    if (!commit_temporary(temporary, path)) {
      // The error code is read first, because attaching the source again may make calls that
      // change it.
      const int code = static_cast<int>(GetLastError());
      attach_target(m_source.get());
      throw exception(get_app(), platform::os_error_to_file_cause(code), code, path);
    }
    // The path now names a new file, so the source is opened again before the view is attached to
    // it.
    if (m_source->open(path, open_read | open_write | open_binary).failed()) throw exception(get_app(), 2, 2, path);
    attach_target(m_source.get());
  } else {
    smart_pointer<::memory_file> copy(adopt_new(new ::memory_file(get_app())));
    // The whole content is copied first, because the view still reads from the target that is
    // about to be emptied.
    write_content(*copy, false);
    m_target->set_length(0);
    m_target->seek(0, seek_begin);
    m_target->write(copy->get_data(), copy->get_size());
    m_target->flush();
  }
  m_length = m_target->get_length();
  // The target now holds the current state, so this node becomes the base for mapped reads. The
  // history is kept: undoing past a save reads through the redo part of the route.
  m_saved = m_current;
  m_target->seek(0, seek_begin);
  m_position = 0;
}

}  // namespace file
