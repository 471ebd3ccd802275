// The transactional editor against a plain byte-vector model of its history, and its groups,
// branches, overwrites, text output and saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "streams/edit_file.h"
#include "streams/memory_file.h"
#include "streams/simple_binary_file.h"
#include "object_model/exception/result.h"

namespace {

using bytes = std::vector<unsigned char>;

// Reads the whole content from the start and leaves the position at the end, so a caller must seek
// before its next edit. The ten spare bytes let a view that yields more than get_length() show up
// as a longer result.
bytes view_of(file::edit_file& view) {
  bytes all(static_cast<std::size_t>(view.get_length()) + 10);
  view.seek(0);
  std::size_t done = 0;
  while (done < all.size()) {
    // A read may return less than was asked for, so the loop goes on until a read gives nothing or
    // the buffer is full.
    const memsize got = view.read(all.data() + done, static_cast<memsize>(all.size() - done));
    if (got == 0) break;
    done += got;
  }
  all.resize(done);
  return all;
}

std::string text(const bytes& b) { return std::string(b.begin(), b.end()); }

// The size is passed along with the pointer, so content with zero bytes inside arrives complete.
smart_pointer<memory_file> memory_target(const std::string& content) {
  return smart_pointer<memory_file>(adopt_new(new memory_file(nullptr, content.data(), static_cast<memsize>(content.size()))));
}

// The history as whole contents: each node holds the content it stands for.
struct model {
  // Nodes refer to each other by index. The parent of the root is -1, and children stand in the
  // order they were added, so the last one is the newest branch.
  struct node {
    bytes content;
    int parent;
    std::vector<int> children;
  };
  std::vector<node> nodes;
  int current = 0;

  explicit model(const bytes& initial) { nodes.push_back({initial, -1, {}}); }
  const bytes& content() const { return nodes[static_cast<std::size_t>(current)].content; }
  // Adds the new content as a child of the current node and moves there. The parent is looked up
  // again by index after push_back, because growing the vector can move the nodes and leave an
  // earlier reference dangling.
  void add(bytes next) {
    nodes.push_back({std::move(next), current, {}});
    nodes[static_cast<std::size_t>(current)].children.push_back(static_cast<int>(nodes.size() - 1));
    current = static_cast<int>(nodes.size() - 1);
  }
  bool undo() {
    if (nodes[static_cast<std::size_t>(current)].parent < 0) return false;
    current = nodes[static_cast<std::size_t>(current)].parent;
    return true;
  }
  // Follows the newest child, which is the branch that the editor's redo must take when no other
  // has been chosen.
  bool redo() {
    const auto& children = nodes[static_cast<std::size_t>(current)].children;
    if (children.empty()) return false;
    current = children.back();
    return true;
  }
};

}  // namespace

TEST(edit_file, random_edit_sequences_match_a_byte_vector_model) {
  // The seed is fixed, so a failing round and step come up again on the next run.
  std::mt19937 random(20240611);
  for (int round = 0; round < 40; ++round) {
    bytes initial(random() % 40);
    for (auto& b : initial) b = static_cast<unsigned char>('a' + random() % 26);
    smart_pointer<memory_file> target = memory_target(text(initial));
    file::edit_file view(nullptr);
    view.set_file(target.get());
    model expected(initial);
    for (int step = 0; step < 60; ++step) {
      // This refers to a node inside the model and may dangle once expected.add() has run; the
      // changes are therefore made on the copy in next.
      const bytes& now = expected.content();
      // The + 1 lets the offset equal the size, so edits at the very end are tried as well.
      const auto at = static_cast<filesize>(now.empty() ? 0 : random() % (now.size() + 1));
      bytes piece(1 + random() % 6);
      for (auto& b : piece) b = static_cast<unsigned char>('A' + random() % 26);
      bytes next = now;
      switch (random() % 7) {
        case 0:
        case 1:
          // Comparing the contents after the previous step left the view at its end, so the
          // insert, remove and edit cases must set the position themselves.
          view.seek(at);
          view.insert(piece.data(), static_cast<memsize>(piece.size()));
          next.insert(next.begin() + at, piece.begin(), piece.end());
          expected.add(next);
          break;
        case 2: {
          view.seek(at);
          const std::size_t n = std::min<std::size_t>(piece.size(), next.size() - static_cast<std::size_t>(at));
          // The view is asked for the full piece size and has to cut it at the end itself. With
          // nothing left to remove it returns null and records no step, so the model gets no node
          // either.
          EXPECT_EQ(view.remove(piece.size()) != nullptr, n != 0);
          if (n != 0) {
            next.erase(next.begin() + at, next.begin() + at + static_cast<long>(n));
            expected.add(next);
          }
          break;
        }
        case 3:
          view.seek(at);
          view.edit(piece.data(), static_cast<memsize>(piece.size()));
          // An overwrite may run past the end, in which case the content grows by the part that
          // sticks out.
          if (next.size() < static_cast<std::size_t>(at) + piece.size()) next.resize(static_cast<std::size_t>(at) + piece.size());
          std::copy(piece.begin(), piece.end(), next.begin() + at);
          expected.add(next);
          break;
        case 4: EXPECT_EQ(view.undo(), expected.undo()); break;
        case 5: EXPECT_EQ(view.redo(), expected.redo()); break;
        case 6:
          // Saving moves the target to the current content but keeps the history, so later undo
          // steps must work from the newly saved bytes.
          view.save();
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(target->get_data()), target->get_size()), text(expected.content()));
          break;
      }
      ASSERT_EQ(view.get_length(), static_cast<filesize>(expected.content().size())) << round << ":" << step;
      // The comparison runs after each step, so a mismatch is reported at the step that caused it
      // and not at the end of the round.
      ASSERT_EQ(text(view_of(view)), text(expected.content())) << round << ":" << step;
    }
  }
}

TEST(edit_file, inserts_removes_and_their_undo) {
  smart_pointer<memory_file> target = memory_target("0123");
  file::edit_file view(nullptr);
  view.set_file(target.get());
  char ten[20];
  EXPECT_EQ(view.read(ten, 20), 4u);
  EXPECT_EQ(view.get_position(), 4);
  view.seek(2);
  view.insert("ab", 2);
  EXPECT_EQ(text(view_of(view)), "01ab23");
  EXPECT_TRUE(view.undo());
  EXPECT_EQ(text(view_of(view)), "0123");
  EXPECT_TRUE(view.redo());
  EXPECT_EQ(text(view_of(view)), "01ab23");
  view.seek(4);
  const file::edit_file::Item* removed = view.remove(10);
  // Just two bytes follow position 4 of "01ab23", so the request for ten is cut to "23", and the
  // item keeps those bytes for undo.
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(text(removed->get_backward_data()), "23");
  EXPECT_EQ(removed->get_forward_operation(), file::edit_file::Item::op_remove);
  EXPECT_EQ(view.remove(1), nullptr);  // at the end
  // Inserts, removals and undo live in the view; the target changes on save.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target->get_data()), target->get_size()), "0123");  // untouched
}

TEST(edit_file, groups_undo_as_one_step_and_branches_keep_older_edits) {
  smart_pointer<memory_file> target = memory_target("xyz");
  file::edit_file view(nullptr);
  view.set_file(target.get());
  view.begin_group();
  view.insert("1", 1);
  // The inner group is closed inside the outer one, and the whole still counts as one step: a
  // single undo takes back both inserts and leaves nothing more to undo.
  view.begin_group();
  view.seek(3);
  view.insert("2", 1);
  view.end_group();
  view.end_group();
  EXPECT_EQ(text(view_of(view)), "1xy2z");
  EXPECT_TRUE(view.undo());
  EXPECT_EQ(text(view_of(view)), "xyz");
  EXPECT_FALSE(view.can_undo());
  EXPECT_TRUE(view.redo());

  // Undo two edits, make a new one: both branches stay reachable.
  view.seek(0);
  view.insert("A", 1);
  // Inserting leaves the position in front of the new text, so B lands before A and the content
  // becomes "BA1xy2z".
  view.insert("B", 1);
  view.undo();
  view.undo();
  view.seek(0);
  view.insert("C", 1);
  EXPECT_EQ(text(view_of(view)), "C1xy2z");
  view.undo();
  // The node reached by undoing C has two children, the older branch with A and the newer one with
  // C.
  EXPECT_EQ(view.get_redo_count(), 2);
  EXPECT_TRUE(view.redo());  // the newest branch
  EXPECT_EQ(text(view_of(view)), "C1xy2z");
  view.undo();
  // Selects the older branch for the next redo, which would otherwise go to C.
  view.set_branch(0);
  EXPECT_TRUE(view.redo());
  EXPECT_EQ(text(view_of(view)), "A1xy2z");
  EXPECT_TRUE(view.redo());
  EXPECT_EQ(text(view_of(view)), "BA1xy2z");
  // Drops the choice, so that the redo after the save takes the newest branch again.
  view.set_branch(-1);
  // Saved on one branch, viewed on the other.
  view.save();
  // The target now holds "BA1xy2z". Two undo steps lead back to the fork and redo enters the C
  // branch, so the view has to work from saved content that is not on its own path.
  view.undo();
  view.undo();
  view.redo();
  EXPECT_EQ(text(view_of(view)), "C1xy2z");
}

TEST(edit_file, overwrites_keep_the_old_bytes) {
  smart_pointer<memory_file> target = memory_target("hello");
  file::edit_file view(nullptr);
  view.set_file(target.get());
  view.seek(3);
  // The four bytes cover "lo" and go two past the end, so the length grows from 5 to 7. Unlike an
  // insert, an overwrite moves the position behind the new bytes.
  view.edit("PING", 4);
  EXPECT_EQ(view.get_position(), 7);
  EXPECT_EQ(text(view_of(view)), "helPING");
  view.undo();
  EXPECT_EQ(text(view_of(view)), "hello");
  view.redo();
  view.save();
  view.undo();
  EXPECT_EQ(text(view_of(view)), "hello");  // mapped forward from the saved content
}

TEST(edit_file, text_output_and_saving_a_file_on_disk) {
  // The length 8 is given because the text contains a zero byte, which would otherwise end it
  // after "c".
  smart_pointer<memory_file> target = memory_target(std::string("a\nb\r\nc\0d", 8));
  file::edit_file view(nullptr);
  view.set_file(target.get());
  view.seek(0);
  view.insert("", 0);
  smart_pointer<memory_file> out(adopt_new(new memory_file(nullptr)));
  ASSERT_TRUE(view.write_text_to(out.get()));
  // The lone line feed gains a carriage return, the existing pair is not doubled, and the zero
  // byte passes through: 8 bytes become 9.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->get_data()), out->get_size()), std::string("a\r\nb\r\nc\0d", 9));

  // The random suffix keeps runs at the same time out of each other's folder, which the file count
  // below depends on.
  const auto folder = std::filesystem::temp_directory_path() / ("skiplets-edit-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "doc.txt").string();
  // The temporary stream is closed at the end of this statement, so the digits are in the file
  // before it is opened again.
  std::ofstream(path, std::ios::binary) << "0123456789";
  smart_pointer<file::simple_binary_file> disk(adopt_new(new file::simple_binary_file(nullptr)));
  ASSERT_TRUE(disk->open(path.c_str(), file::open_read | file::open_write | file::open_binary).succeeded());
  file::edit_file editor(nullptr);
  editor.set_file(disk.get());
  editor.seek(5);
  editor.insert("-", 1);
  editor.save();
  // This reads through a separate stream while the editor still has the file open, so the save
  // must already have reached the file.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "01234-56789");
  EXPECT_TRUE(editor.is_clean());
  editor.seek(0);
  editor.remove(2);
  // Editing goes on after the save: the view starts from "01234-56789", and removing two bytes
  // does not need the file to be opened again.
  EXPECT_EQ(text(view_of(editor)), "234-56789");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary left behind
  std::filesystem::remove_all(folder);
}

TEST(edit_file, items_tell_what_redo_and_undo_insert_and_remove) {
  smart_pointer<memory_file> target = memory_target("hello");
  file::edit_file view(nullptr);
  view.set_file(target.get());
  view.seek(5);
  const file::edit_file::Item* inserted = view.insert("!!", 2);
  view.seek(0);
  const file::edit_file::Item* removed = view.remove(1);
  view.seek(3);
  const file::edit_file::Item* overwritten = view.edit("LOXYZ", 5);  // over "o!!" of "ello!!" and 2 past its end
  ASSERT_NE(inserted, nullptr);
  ASSERT_NE(removed, nullptr);
  ASSERT_NE(overwritten, nullptr);
  // A row describes one item twice: forward is what redo does and backward is what undo does.
  struct row {
    const file::edit_file::Item* item;
    memsize forward_insert, forward_remove, backward_insert, backward_remove;
    const char* forward_data;
    const char* backward_data;
  };
  const row rows[] = {
      {inserted, 2, 0, 0, 2, "!!", ""},
      {removed, 0, 1, 1, 0, "", "h"},
      {overwritten, 5, 5, 3, 5, "LOXYZ", "o!!"},
  };
  for (const row& r : rows) {
    // The items come from earlier steps, so their pointers must stay valid while later edits are
    // added to the history.
    EXPECT_EQ(r.item->get_insert_length(true), r.forward_insert);
    EXPECT_EQ(r.item->get_remove_length(true), r.forward_remove);
    EXPECT_EQ(r.item->get_insert_length(false), r.backward_insert);
    EXPECT_EQ(r.item->get_remove_length(false), r.backward_remove);
    EXPECT_EQ(text(r.item->get_data(true)), r.forward_data);
    EXPECT_EQ(text(r.item->get_data(false)), r.backward_data);
  }
  file::edit_file::GroupItem group;
  // The group's one member is an insert without data, so the group has nothing to insert on redo
  // and nothing to remove on undo.
  group.m_members = file::edit_file::ItemPtrArray{std::make_shared<file::edit_file::InsertItem>()};
  EXPECT_EQ(group.get_insert_length(true) + group.get_remove_length(false), 0u);
}
