// Call-stack texts: real function names and source lines, innermost first, frame formats.
#include "object_model/exception/call_stack.h"

#include <gtest/gtest.h>

#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "platform/debug/stack.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct free_text {
  void operator()(char* p) const { std::free(p); }
};
using owned = std::unique_ptr<char, free_text>;

std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::string current;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  return lines;
}

// Source files and lines in the texts for a test's time (they are off by default).
class source_lines_on {
public:
  source_lines_on() : m_was(exception::engine::source_lines()) { exception::engine::set_source_lines(true); }
  ~source_lines_on() { exception::engine::set_source_lines(m_was); }
  source_lines_on(const source_lines_on&) = delete;
  source_lines_on& operator=(const source_lines_on&) = delete;

private:
  bool m_was;
};

int g_capture_line = 0;

__attribute__((noinline)) std::string outer_caller_of_stack();

__attribute__((noinline)) std::string function_of_known_name() {
  g_capture_line = __LINE__; call_stack stack(nullptr, 3);
  std::string text = stack.get_stack_text();
  asm volatile("" ::: "memory");
  return text;
}

__attribute__((noinline)) std::string outer_caller_of_stack() {
  std::string text = function_of_known_name();
  asm volatile("" ::: "memory");
  return text;
}

}  // namespace

TEST(CallStack, NamesOwnFunctionWithFileAndLineInnermostFirst) {
  source_lines_on lines_on;
  const std::vector<std::string> lines = lines_of(outer_caller_of_stack().c_str());
  ASSERT_GE(lines.size(), 3u);
  const std::string expected = std::string(__FILE__) + "(" + std::to_string(g_capture_line) +
                               ") : " + "(anonymous namespace)::function_of_known_name()";
  EXPECT_EQ(lines[0], expected);
  EXPECT_NE(lines[1].find("(anonymous namespace)::outer_caller_of_stack()"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("call_stack_test.cpp("), std::string::npos) << lines[1];
}

// By default no debug information is read: each frame is named from its module's symbol table
// and its line reads as the Part's no-line form, " (0) : name()".
TEST(CallStack, WithoutSourceLinesFramesAreNamedFromTheSymbolTables) {
  ASSERT_FALSE(exception::engine::source_lines()) << "ZELQ_STACK_LINES is set for this test program";
  const std::vector<std::string> lines = lines_of(outer_caller_of_stack().c_str());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], " (0) : (anonymous namespace)::function_of_known_name()");
  EXPECT_EQ(lines[1], " (0) : (anonymous namespace)::outer_caller_of_stack()");

  // Turned on, the same frames get their file and line; turned off again, they lose them.
  {
    source_lines_on lines_on;
    EXPECT_EQ(lines_of(outer_caller_of_stack().c_str())[0],
              std::string(__FILE__) + "(" + std::to_string(g_capture_line) + ") : (anonymous namespace)::function_of_known_name()");
  }
  EXPECT_EQ(lines_of(outer_caller_of_stack().c_str())[0], lines[0]);

  // The module and the symbol displacement come from the symbol table too.
  void* here[1];
  int count = 1;
  get_exception_engine()->capture_back_trace(here, count);
  ASSERT_EQ(count, 1);
  const std::string text = get_exception_engine()->format_back_trace(here, 1, "%m|%s|%sd");
  EXPECT_TRUE(std::filesystem::exists(text.substr(0, text.find('|')))) << text;
  EXPECT_NE(text.find("|exception::engine::capture_back_trace()|"), std::string::npos) << text;
  EXPECT_GT(std::atoi(text.substr(text.rfind('|') + 1).c_str()), 0) << text;
}

TEST(CallStack, SkipZeroStartsWithTheEngineAndMinusOneCapturesNothing) {
  owned text(call_stack::capture_text(0));
  const std::vector<std::string> lines = lines_of(text.get());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" : exception::engine::stack_trace()"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" : call_stack::capture_text()"), std::string::npos) << lines[1];

  call_stack none(nullptr, -1);
  EXPECT_EQ(none.get_stack_text(), nullptr);
  call_stack copy(none);
  EXPECT_EQ(copy.get_stack_text(), nullptr);
}

TEST(CallStack, CopyDuplicatesTheText) {
  auto original = std::make_unique<call_stack>(nullptr, 3);
  call_stack copy(*original);
  ASSERT_NE(copy.get_stack_text(), nullptr);
  EXPECT_NE(copy.get_stack_text(), original->get_stack_text());
  const std::string before = original->get_stack_text();
  original.reset();
  EXPECT_EQ(copy.get_stack_text(), before);
}

TEST(CallStackFormat, FallbacksAndSpecifiers) {
  exception::engine* engine = get_exception_engine();
  // An address in no module: every lookup fails, the frame still gets its line.
  void* nowhere[] = {reinterpret_cast<void*>(0x11)};
  EXPECT_STREQ(engine->format_back_trace(nowhere, 1, "%f(%l) : %s\n"), " (0) : ?()\n");
  EXPECT_STREQ(engine->format_back_trace(nowhere, 1, "%m %sd %ld %% %q"), "?.? 0 0 % %q");
  EXPECT_STREQ(engine->format_back_trace(nowhere, 1, ""), "");

  // A real return address: module path, symbol displacement and a literal percent sign.
  void* here[1];
  int count = 1;
  engine->capture_back_trace(here, count);
  ASSERT_EQ(count, 1);
  const std::string text = engine->format_back_trace(here, 1, "%m %sd %%");
  // The frame is the engine's own: the module is the program or the framework's library that
  // holds the engine (values).
  const std::string module = text.substr(0, text.find(' '));
  EXPECT_TRUE(module.ends_with("/test_exception") || module.ends_with("/libvalues.so")) << text;
  EXPECT_TRUE(std::filesystem::exists(module)) << text;
  EXPECT_EQ(text.substr(text.size() - 2), " %");
  EXPECT_GT(std::atoi(text.substr(text.find(' ') + 1).c_str()), 0) << text;
}

TEST(CallStack, ThreadsCapturingAtOnceGetCompleteSeparateTexts) {
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    threads.emplace_back([&texts, i] {
      for (int round = 0; round < 50; ++round) texts[i] = outer_caller_of_stack();
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& text : texts) {
    const std::vector<std::string> lines = lines_of(text.c_str());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find("function_of_known_name()"), std::string::npos);
    EXPECT_NE(lines[1].find("outer_caller_of_stack()"), std::string::npos);
  }
}

TEST(CallStack, ResetSymbolsKeepsNamingFrames) {
  get_exception_engine()->reset_symbols();
  EXPECT_TRUE(get_exception_engine()->symbols_ready());
  EXPECT_NE(outer_caller_of_stack().find("function_of_known_name()"), std::string::npos);
}

TEST(TraceLevelMessage, LetterAndEmptyColumn) {
  platform::debug_recorder recorder;
  trace_level_message(2, "x");
  trace_level_message(0, "a");
  trace_level_message(1, "b");
  trace_debug_message("c");
  const std::string column(23, ' ');
  EXPECT_EQ(recorder.text(), "-E- " + column + " x\n-I- " + column + " a\n-W- " + column + " b\n-D- " +
                                 column + " c\n");
}

namespace {

int g_throw_line = 0;

__attribute__((noinline)) void throw_from_known_place() {
  g_throw_line = __LINE__; throw invalid_argument_exception(nullptr, "x");
}

}  // namespace

TEST(CallStack, FrameworkExceptionCarriesItsThrowerInMessageAndStack) {
  source_lines_on lines_on;
  try {
    throw_from_known_place();
    FAIL();
  } catch (invalid_argument_exception& e) {
    const std::vector<std::string> lines = lines_of(e.get_stack_text());
    ASSERT_GE(lines.size(), 2u);
    // Innermost first: the constructor, then the function that threw.
    EXPECT_NE(lines[0].find("invalid_argument_exception::invalid_argument_exception()"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], std::string(__FILE__) + "(" + std::to_string(g_throw_line) +
                            ") : (anonymous namespace)::throw_from_known_place()");
    EXPECT_EQ(std::string(e.get_message_text()).rfind(e.get_stack_text(), 0), 0u);
  }
}

// The process's own debug sink for a test's time (the test programs hold the output otherwise):
// off unless ZELQ_DEBUG_OUTPUT names a target.
class default_debug_sink {
public:
  default_debug_sink() : m_previous(platform::set_debug_sink({})) {}
  ~default_debug_sink() { platform::set_debug_sink(m_previous); }
  default_debug_sink(const default_debug_sink&) = delete;
  default_debug_sink& operator=(const default_debug_sink&) = delete;

private:
  platform::debug_sink m_previous;
};

TEST(CallStack, SymbolsAreReadOnlyOnceSomeoneReceivesTheText) {
  source_lines_on lines_on;
  default_debug_sink sink;
  if (!platform::debug_output_discarded()) GTEST_SKIP() << "the debug output is on (ZELQ_DEBUG_OUTPUT)";
  get_exception_engine()->release_symbols();
  ASSERT_FALSE(platform::symbols_loaded());
  // Thrown, caught and gone with nobody reading its message or the debug output.
  try {
    throw_from_known_place();
  } catch (invalid_argument_exception&) {
  }
  EXPECT_FALSE(platform::symbols_loaded());

  // A reader of the debug output still gets the stack when the exception goes.
  std::string printed;
  {
    platform::debug_recorder recorder;
    try {
      throw_from_known_place();
    } catch (invalid_argument_exception&) {
    }
    printed = recorder.text();
  }
  EXPECT_TRUE(platform::symbols_loaded());
  EXPECT_NE(printed.find(std::string(__FILE__) + "(" + std::to_string(g_throw_line) +
                         ") : (anonymous namespace)::throw_from_known_place()"),
            std::string::npos)
      << printed;
}

namespace {

__attribute__((noinline)) std::string message_of_copy_taken_before_reading() {
  try {
    throw_from_known_place();
  } catch (invalid_argument_exception& e) {
    // The copy is made before anything read the original's message or stack.
    invalid_argument_exception copy(e);
    const std::string message = copy.get_message_text();
    EXPECT_EQ(message, e.get_message_text());
    EXPECT_EQ(message.rfind(copy.get_stack_text(), 0), 0u);
    return message;
  }
  return {};
}

// Recursion deep enough that the stack text outgrows one debug-output line.
__attribute__((noinline)) int deep_print(int depth, std::string& printed, std::string& full) {
  if (depth > 0) {
    const int r = deep_print(depth - 1, printed, full);
    asm volatile("" ::: "memory");
    return r + 1;
  }
  invalid_argument_exception e(nullptr, "deep");
  e.print_call_stack = false;
  {
    platform::debug_recorder recorder;
    e.print_stack();  // before anything asked for the text
    printed = recorder.text();
  }
  full = e.get_stack_text();
  return 0;
}

}  // namespace

TEST(CallStack, TextIsFormattedWhenFirstAskedAndCopiesTakeTheSameStack) {
  const std::string message = message_of_copy_taken_before_reading();
  EXPECT_NE(message.find("throw_from_known_place()"), std::string::npos) << message;
  EXPECT_NE(message.find("x"), std::string::npos);

  call_stack set(nullptr, 3);
  set.set_stack_text("given\n");
  EXPECT_STREQ(set.get_stack_text(), "given\n");
  call_stack assigned(nullptr, -1);
  assigned = call_stack(nullptr, 3);
  ASSERT_NE(assigned.get_stack_text(), nullptr);
  EXPECT_NE(std::string(assigned.get_stack_text()).find("CallStack_TextIsFormatted"), std::string::npos)
      << assigned.get_stack_text();
}

TEST(CallStack, PrintedStackIsTheTextCutWhereTheDebugOutputCutsIt) {
  std::string printed, full;
  deep_print(300, printed, full);
  ASSERT_GT(full.size(), 4095u);
  EXPECT_EQ(printed, full.substr(0, 4095));
  EXPECT_NE(full.find("deep_print()"), std::string::npos);
}
