// Fuzz target: edit sequences on a view, checked against a plain byte vector after every step.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "containers/smart_pointer.h"
#include "streams/edit_file.h"
#include "streams/memory_file.h"

namespace {

// Runs a byte-coded list of edits on a view over a memory file and mirrors them in a tree of full
// contents. An edit adds a child of the current state and moves to it, undo goes to the parent,
// redo to the newest child. After each step the view is read back, and any difference in bytes or
// length aborts.
struct history {
  std::vector<std::vector<uint8_t>> states;
  std::vector<int> parent;
  std::vector<std::vector<int>> children;
  int current = 0;
};

}  // namespace

// Every step reads the whole view back, so a run costs the square of its steps; beyond this many
// the fuzzer would spend its time reading rather than editing.
constexpr size_t max_steps = 128;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size = std::min(size, 1 + 31 + 3 * max_steps);
  const size_t initial_size = data[0] % 32;
  std::vector<uint8_t> initial(data + 1, data + 1 + std::min(initial_size, size - 1));
  smart_pointer<memory_file> target(adopt_new(new memory_file(nullptr, initial.data(), static_cast<memsize>(initial.size()))));
  file::edit_file view(nullptr);
  view.set_file(target.get());
  history model{{initial}, {-1}, {{}}, 0};
  auto add = [&](std::vector<uint8_t> next) {
    model.states.push_back(std::move(next));
    model.parent.push_back(model.current);
    model.children.emplace_back();
    model.children[static_cast<size_t>(model.current)].push_back(static_cast<int>(model.states.size() - 1));
    model.current = static_cast<int>(model.states.size() - 1);
  };
  for (size_t i = 1 + initial.size(); i + 2 < size; i += 3) {
    const std::vector<uint8_t> now = model.states[static_cast<size_t>(model.current)];
    const filesize at = now.empty() ? 0 : data[i + 1] % (now.size() + 1);
    const uint8_t piece[4] = {data[i + 2], static_cast<uint8_t>(data[i + 2] + 1), 'x', 'y'};
    // The low three bits pick the operation, the next two the length: 26 gives 26 % 8 = 2, a
    // removal, of 1 + 3 % 4 = 4 bytes.
    const memsize n = 1 + data[i] / 8 % 4;
    std::vector<uint8_t> next = now;
    switch (data[i] % 8) {
      case 0: case 1:
        view.seek(at);
        view.insert(piece, n);
        next.insert(next.begin() + at, piece, piece + n);
        add(next);
        break;
      case 2: {
        view.seek(at);
        // A removal stops at the end: with 5 bytes, at 3 and n 4, k is 2. When k is 0 the model
        // gains no state, so the view must not count an undo step.
        const size_t k = std::min<size_t>(n, next.size() - static_cast<size_t>(at));
        view.remove(n);
        if (k != 0) {
          next.erase(next.begin() + at, next.begin() + at + static_cast<long>(k));
          add(next);
        }
        break;
      }
      case 3:
        view.seek(at);
        view.edit(piece, n);
        // Overwriting may run past the end and grow the content: 5 bytes, at 4 and n 3 give 7.
        if (next.size() < static_cast<size_t>(at) + n) next.resize(static_cast<size_t>(at) + n);
        std::copy(piece, piece + n, next.begin() + at);
        add(next);
        break;
      case 4:
        if (view.undo()) model.current = model.parent[static_cast<size_t>(model.current)];
        break;
      case 5:
        if (view.redo()) model.current = model.children[static_cast<size_t>(model.current)].back();
        break;
      // The model stays put: saving must change neither the content nor what undo and redo reach.
      case 6: view.save(); break;
      default: break;
    }
    const std::vector<uint8_t>& expected = model.states[static_cast<size_t>(model.current)];
    // Four spare bytes let a view that reads past the expected end show up as a longer result.
    std::vector<uint8_t> got(expected.size() + 4);
    view.seek(0);
    size_t done = 0;
    while (done < got.size()) {
      const memsize k = view.read(got.data() + done, static_cast<memsize>(got.size() - done));
      if (k == 0) break;
      done += k;
    }
    got.resize(done);
    if (got != expected || view.get_length() != static_cast<filesize>(expected.size())) std::abort();
  }
  return 0;
}
