// file::edit_file: an editable view of a target file. Inserts, removals and overwrites are kept
// as items in a history tree and the target is untouched until the view is saved; reads map
// every position through the items back to an item's bytes or a byte of the target. Undo steps
// back one edit, redo forward, and an edit made after an undo starts a new branch.
#pragma once

#include <memory>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "streams/file.h"

namespace file {

class ostream;

class edit_file : virtual public ::object {
public:
  // One edit: the bytes old_bytes at position become new_bytes (an insert has no old bytes, a
  // removal no new ones). A group holds members applied in order.
  class Item {
  public:
    enum operation { op_none = 0, op_remove = 1, op_overwrite = 2, op_insert = 3, op_group = 4 };
    virtual ~Item() = default;

    // Maps a position of the content after the item to the content before it (backward), or the
    // other way (forward): true with the byte when the item itself holds the byte there.
    virtual bool read_byte(bool backward, filesize& position, byte& out) const;
    virtual int64 get_delta() const;
    virtual int get_forward_operation() const = 0;
    int get_backward_operation() const;
    int get_operation(bool forward) const { return forward ? get_forward_operation() : get_backward_operation(); }
    filesize get_position() const { return m_position; }
    const std::vector<byte>& get_forward_data() const { return m_new; }
    const std::vector<byte>& get_backward_data() const { return m_old; }
    // The bytes that redo (forward) or undo (backward) puts in place.
    const std::vector<byte>& get_data(bool forward) const { return forward ? get_forward_data() : get_backward_data(); }
    // How many bytes redoing the item inserts and removes at its position, and undoing it.
    virtual memsize get_forward_insert_length() const { return 0; }
    virtual memsize get_forward_remove_length() const { return 0; }
    virtual memsize get_backward_insert_length() const { return 0; }
    virtual memsize get_backward_remove_length() const { return 0; }
    memsize get_insert_length(bool forward) const {
      return forward ? get_forward_insert_length() : get_backward_insert_length();
    }
    memsize get_remove_length(bool forward) const {
      return forward ? get_forward_remove_length() : get_backward_remove_length();
    }

    filesize m_position = 0;
    std::vector<byte> m_new;
    std::vector<byte> m_old;
  };
  using ItemPtrArray = std::vector<std::shared_ptr<Item>>;
  class InsertItem : public Item {
  public:
    int get_forward_operation() const override { return op_insert; }
    memsize get_forward_insert_length() const override { return static_cast<memsize>(m_new.size()); }
    memsize get_backward_remove_length() const override { return static_cast<memsize>(m_new.size()); }
  };
  class DeleteItem : public Item {
  public:
    int get_forward_operation() const override { return op_remove; }
    memsize get_forward_remove_length() const override { return static_cast<memsize>(m_old.size()); }
    memsize get_backward_insert_length() const override { return static_cast<memsize>(m_old.size()); }
  };
  // An overwrite replaces as many bytes as it writes, whichever way it goes; the old bytes are
  // fewer only where it ran past the end.
  class EditItem : public Item {
  public:
    int get_forward_operation() const override { return op_overwrite; }
    memsize get_forward_insert_length() const override { return static_cast<memsize>(m_new.size()); }
    memsize get_forward_remove_length() const override { return static_cast<memsize>(m_new.size()); }
    memsize get_backward_insert_length() const override { return static_cast<memsize>(m_old.size()); }
    memsize get_backward_remove_length() const override { return static_cast<memsize>(m_new.size()); }
  };
  class GroupItem : public Item {
  public:
    bool read_byte(bool backward, filesize& position, byte& out) const override;
    int64 get_delta() const override;
    int get_forward_operation() const override { return op_group; }

    ItemPtrArray m_members;
    GroupItem* m_enclosing = nullptr;
  };

  explicit edit_file(quelm::application* app = nullptr);
  edit_file(const edit_file&) = delete;
  edit_file& operator=(const edit_file&) = delete;
  ~edit_file() override;

  // A memory file or buffered file is edited as it is; any other file through a 128 KiB buffer.
  void set_file(::file::file* target);

  virtual memsize read(void* data, memsize count);
  // Overwrites count bytes at the position (those past the end extend the content); the old
  // bytes are kept, so reads, undo and redo see both states. The position moves past them.
  virtual Item* edit(const void* data, memsize count);
  // Inserts count bytes at the position; the position stays.
  virtual Item* insert(const void* data, memsize count);
  // Removes up to count bytes at the position; null when there are none. The position stays.
  virtual Item* remove(uint64 count);

  void seek(filesize position);
  filesize get_position() const { return m_position; }
  filesize get_length() const { return m_length; }

  bool undo();
  // Forward along the newest branch (or the branch chosen with set_branch).
  bool redo();
  bool can_undo() const;
  bool can_redo() const;
  // The branches a redo can take from here.
  int get_redo_count() const;
  // Which branch redo takes, counted from the oldest; -1 (the default) is the newest.
  void set_branch(int index) { m_branch = index; }

  void begin_group();
  void end_group();

  // The edited content into the file (emptied first), flushed.
  bool write_to(::file::file* target);
  // The same with every line feed written as CR LF (a CR already before it stays alone).
  bool write_text_to(::file::file* target);
  // The content into the stream; the view then counts as saved.
  bool save_to(ostream& stream);
  // The content back into the target. A target with a path on disk is replaced through a
  // temporary beside it (the old file stays whole until the new one is complete); other targets
  // are rewritten from a copy in memory. file::exception when the temporary cannot be written.
  void save();

  bool is_clean() const { return m_current == m_saved; }

private:
  struct node {
    std::shared_ptr<Item> item;
    node* parent = nullptr;
    std::vector<std::unique_ptr<node>> children;
  };

  // The way from the current node to the saved one, whose content the target holds: the items
  // to undo (current first) up to the node both share, then those to redo towards the saved node.
  struct saved_route {
    std::vector<const Item*> undo;
    std::vector<const Item*> redo;
  };

  void add_item(const std::shared_ptr<Item>& item);
  std::vector<byte> read_range(filesize position, uint64 count);
  saved_route route_to_saved() const;
  bool map_byte(filesize position, const saved_route& route, byte& out);
  bool write_content(::file::file& target, bool text);
  void attach_target(::file::file* target);

  node m_root;
  node* m_current = &m_root;
  node* m_saved = &m_root;
  filesize m_position = 0;
  filesize m_length = 0;
  smart_pointer<::file::file> m_source;
  smart_pointer<::file::file> m_target;
  // The open groups, innermost last.
  std::vector<std::shared_ptr<GroupItem>> m_open_groups;
  int m_branch = -1;
};

}  // namespace file
