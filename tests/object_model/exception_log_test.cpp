// The "log:exception" pieces, closing lines, copies and deletion of the exception classes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "text/unicode/message_box.h"

namespace {

// One row of the parameterised test: name becomes the suffix of the test's name, build runs one
// whole exception life, and expected must equal the complete recording, so a surplus piece fails
// the row as well.
struct log_case {
  const char* name;
  std::function<void()> build;  // builds and destroys one exception
  const char* expected;         // everything written, construction and closing line
};

// Builds and destroys one E; the stack text is left out so the pieces can be compared.
template <class E, class... A>
std::function<void()> built(A... args) {
  // The arguments are captured by value, so nullptr stays a std::nullptr_t and a literal arrives
  // as a const char*, which picks the constructor under test. With an empty pack, as in
  // memory_void, the definition below still creates an object initialised by () and does not turn
  // into a function declaration.
  return [=] {
    E e(args...);
    // This has to be set between construction and the end of the lambda, because the closing line
    // is written when e is destroyed.
    e.print_call_stack = false;
  };
}

class exception_log : public ::testing::TestWithParam<log_case> {};

// The recorder has to exist before build() runs, as it collects the debug output. When the text is
// read the exception is already gone, so the closing line is part of the comparison.
TEST_P(exception_log, writes_its_class_pieces_then_its_closing_line) {
  platform::debug_recorder recorder;
  GetParam().build();
  EXPECT_EQ(recorder.text(), GetParam().expected);
}

// Each row ends in -continue-not_handled_explicitly because built() leaves those two flags at
// their defaults. For simple_exception a missing text gives the bare piece simple, a null text
// gives simple(NULL) and "x" gives simple("x"). The order of the pieces is fixed per class:
// io_exception writes simple before its own piece, memory_exception after it. With a file, assert
// joins name and line by a colon, ("a.cpp":12); without one it writes (NULL, 7). Only the lambdas
// are stored here; the exceptions are built when the test runs.
const log_case log_cases[] = {
    {"simple", built<simple_exception>(nullptr), "log:exception:simple-continue-not_handled_explicitly\n"},
    {"simple_text", built<simple_exception>(nullptr, "x"),
     "log:exception:simple(\"x\")-continue-not_handled_explicitly\n"},
    {"simple_null_text", built<simple_exception>(nullptr, nullptr),
     "log:exception:simple(NULL)-continue-not_handled_explicitly\n"},
    {"memory", built<memory_exception>(nullptr), "log:exception:memory:simple-continue-not_handled_explicitly\n"},
    {"memory_text", built<memory_exception>(nullptr, "m"),
     "log:exception:memory(\"m\"):simple(\"m\")-continue-not_handled_explicitly\n"},
    {"memory_void", built<memory_exception>(), "log:exception:memory(void):simple-continue-not_handled_explicitly\n"},
    {"invalid_argument", built<invalid_argument_exception>(nullptr),
     "log:exception:invalid_argument_exception:simple-continue-not_handled_explicitly\n"},
    {"invalid_index_text", built<invalid_index_exception>(nullptr, "i"),
     "log:exception:invalid_argument_exception(\"i\"):invalid_index_exception(\"i\")"
     ":simple(\"i\")-continue-not_handled_explicitly\n"},
    {"io_text", built<io_exception>(nullptr, "f"),
     "log:exception:simple(\"f\"):io_exception(\"f\")-continue-not_handled_explicitly\n"},
    {"io_null", built<io_exception>(nullptr, nullptr),
     "log:exception:simple(NULL):io_exception(NULL)-continue-not_handled_explicitly\n"},
    {"invalid_character", built<invalid_character>(nullptr, nullptr),
     "log:exception:invalid_character(NULL):simple(NULL)-continue-not_handled_explicitly\n"},
    {"json_parsing", built<json_parsing_exception>(nullptr, "bad"),
     "log:exceptionparsing_exceptionparsing_exception:simple(\"bad\")-continue-not_handled_explicitly\n"},
    {"operation_canceled", built<operation_canceled_exception>(nullptr, "c"),
     "log:exception:operation_canceled(\"c\"):simple(\"c\")-continue-not_handled_explicitly\n"},
    {"invalid_handle", built<invalid_handle_exception>(nullptr),
     "log:exception:os_exception:invalid_handle_exception:simple-continue-not_handled_explicitly\n"},
    {"invalid_handle_text", built<invalid_handle_exception>(nullptr, "h"),
     "log:exception:os_exception(\"h\"):invalid_handle_exception(\"h\"):simple-continue-not_handled_explicitly\n"},
    {"user", built<user_exception>(nullptr), "log:exception:user:simple-continue-not_handled_explicitly\n"},
    {"resource", built<resource_exception>(nullptr),
     "log:exception:resource_exception:simple-continue-not_handled_explicitly\n"},
    {"misc_null", built<misc_exception>(nullptr, nullptr),
     "log:exception:misc(NULL):simple-continue-not_handled_explicitly\n"},
    {"assert", built<assert_exception>(nullptr, "a.cpp", 12),
     "log:exception:assert(\"a.cpp\":12):simple-continue-not_handled_explicitly\n"},
    {"assert_null", built<assert_exception>(nullptr, nullptr, 7),
     "log:exception:assert(NULL, 7):simple-continue-not_handled_explicitly\n"},
    {"exit", built<exit_exception>(nullptr), "log:exception:exit(NULL):simple(NULL)-continue-not_handled_explicitly\n"},
    {"error", built<error_exception>(nullptr, "e"), "log:exception:error(\"e\")-continue-not_handled_explicitly\n"},
    {"index_out_of_bounds", built<index_out_of_bounds>(nullptr),
     "log:exception:error(NULL):index_out_of_bounds(NULL)-continue-not_handled_explicitly\n"},
    {"overflow", built<overflow_error>(nullptr, "o"),
     "log:exception:error(\"o\"):overflow_error(\"o\")-continue-not_handled_explicitly\n"},
    {"range", built<range_error>(nullptr, nullptr),
     "log:exception:error(NULL):range_error(NULL)-continue-not_handled_explicitly\n"},
    {"runtime", built<runtime_error>(nullptr, "r"),
     "log:exception:error(\"r\"):runtime_error(\"r\")-continue-not_handled_explicitly\n"},
    {"hresult", built<hresult_exception>(nullptr, -2147024891),
     "log:exception:hresult(-2147024891)-continue-not_handled_explicitly\n"},
    {"installing", built<installing_exception>(nullptr),
     "log:exception:temporary(NULL):installing(NULL)-continue-not_handled_explicitly\n"},
    {"not_implemented", built<not_implemented>(nullptr, "n"),
     "log:exception:not_implemented(\"n\")-continue-not_handled_explicitly\n"},
    {"interface_only", built<interface_only_exception>(nullptr, nullptr),
     "log:exception:not_implemented(NULL):interface_only_exception(NULL)-continue-not_handled_explicitly\n"},
    {"not_supported", built<not_supported_exception>(nullptr),
     "log:exception:not_implemented(NULL):interface_only_exception(NULL):not_supported_exception(NULL)"
     "-continue-not_handled_explicitly\n"},
    {"void_implementation", built<void_implementation_exception>(nullptr),
     "log:exception:not_implemented(NULL):void_implementation(NULL)-continue-not_handled_explicitly\n"},
    {"todo", built<todo>(nullptr), "log:exception:not_implemented(NULL):todo-continue-not_handled_explicitly\n"},
    {"not_installed_null",
     built<not_installed>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
     "log:exception:not_installed(\"version=;build=;type=;idn=;locale=;schema=;\")"
     "-continue-not_handled_explicitly\n"},
    {"cancel", built<cancel_exception>(nullptr), "log:exception:cancel-continue-not_handled_explicitly\n"},
    {"cancel_login", built<cancel_exception>(nullptr, cancel_exception::login_canceled),
     "log:exception:cancel(\"User canceled login.\")-continue-not_handled_explicitly\n"},
    // Texts with a percent sign are written as they are, never read as a format.
    {"percent_text", built<simple_exception>(nullptr, "100%s%n"),
     "log:exception:simple(\"100%s%n\")-continue-not_handled_explicitly\n"},
};

// The name field becomes the last part of the test name, as in
// classes/exception_log.writes_its_class_pieces_then_its_closing_line/memory_text. GoogleTest
// needs these names to be unique and made of letters, digits and underscores, which holds for new
// rows too.
INSTANTIATE_TEST_SUITE_P(classes, exception_log, ::testing::ValuesIn(log_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// As a plain TEST this runs once under the suite exception_log, apart from the parameterised suite
// classes/exception_log.
TEST(exception_log, handler_flags_select_the_closing_pieces) {
  platform::debug_recorder recorder;
  {
    simple_exception e(nullptr);
    e.print_call_stack = false;
    // Both flags change after the constructor has written its pieces, yet the expected line shows
    // their effect, so they are read at destruction. should_continue picks the first closing piece
    // and explicitly_handled the second.
    e.should_continue = false;
    e.explicitly_handled = true;
  }
  EXPECT_EQ(recorder.text(),
            "log:exception:simple-should_not_continue(fatal_exception_instance_candidate)-explicitly_handled\n");
}

// Each exception lives in its own braces, so its closing line is already written when the text is
// read.
TEST(exception_log, level_one_is_silent_and_other_levels_log) {
  platform::debug_recorder recorder;
  { exception::exception e(1); EXPECT_FALSE(e.log_enabled()); }
  // Empty even after the destruction, so level one suppresses the closing line as well as the
  // opening one.
  EXPECT_EQ(recorder.text(), "");
  { exception::exception e(2); }
  // The root class adds no piece of its own, so the closing pieces follow the log:exception prefix
  // directly. One recorder serves both levels, and the full comparison leaves no room for late
  // output of the first.
  EXPECT_EQ(recorder.text(), "log:exception-continue-not_handled_explicitly\n");
}

// One row of the copy test. Unlike in log_case, expected covers the copy's construction alone,
// without a closing line.
struct copy_case {
  const char* name;
  std::function<void()> copy;  // builds a source, clears the recorder, copies it
  const char* expected;        // what the copy's construction writes
};

class exception_copy : public ::testing::TestWithParam<copy_case> {};

// Leads the stored lambdas to the recorder of the running test, since the table is built before
// any recorder exists. It must be set before a copy() call, as the lambda dereferences it without
// a check.
platform::debug_recorder* g_recorder = nullptr;

template <class E, class... A>
std::function<void()> copy_of(A... args) {
  // The lambda runs source and copy through their whole lives but passes on only what the copy
  // constructor wrote, wrapped in brackets.
  return [=] {
    E source(args...);
    source.print_call_stack = false;
    // Drops the source's construction pieces, so that whatever is recorded next comes from the
    // copy constructor.
    g_recorder->clear();
    E copy(source);
    // The source's setting cannot be relied on here, since an own copy constructor may start with
    // fresh flags, as the assert_exception test below shows for explicitly_handled.
    copy.print_call_stack = false;
    // Taken while both objects are still alive; their closing lines come at the end of the lambda
    // and would otherwise be mixed into this text.
    const std::string written = g_recorder->text();
    g_recorder->clear();
    // Only the construction of the copy is compared; hand it back through the recorder.
    copy.should_continue = true;
    // The brackets are needed because the recorder also collects the closing lines of copy and
    // source afterwards. For misc_exception the recording begins with [log:exception:misc(copy)]
    // and the closing output follows it.
    OutputDebugStringA(("[" + written + "]").c_str());
  };
}

TEST_P(exception_copy, own_copy_constructors_write_log_line_and_copy_suffix) {
  platform::debug_recorder recorder;
  g_recorder = &recorder;
  GetParam().copy();
  const std::string text = recorder.text();
  // The expected texts contain no brackets, so the first pair found is the one written by the
  // lambda. A copy that writes nothing leaves [], which gives open 0, close 1 and a slice of
  // length 0.
  const auto open = text.find('['), close = text.find(']');
  // Without this stop, npos + 1 would wrap to 0 and the slice below would compare unrelated text
  // from the start of the recording.
  ASSERT_NE(open, std::string::npos);
  EXPECT_EQ(text.substr(open + 1, close - open - 1), GetParam().expected);
  g_recorder = nullptr;
}

const copy_case copy_cases[] = {
    {"not_implemented", copy_of<not_implemented>(nullptr, "n"), "log:exception:not_implemented(copy)"},
    {"interface_only", copy_of<interface_only_exception>(nullptr, "n"), "log:exception:not_implemented(copy)"},
    {"not_supported", copy_of<not_supported_exception>(nullptr),
     "log:exception:not_implemented(copy):not_supported"},
    {"void_implementation", copy_of<void_implementation_exception>(nullptr),
     "log:exception:not_implemented(copy):void_implementation(copy)"},
    {"todo", copy_of<todo>(nullptr), "log:exception:not_implemented(copy):todo(copy)"},
    {"exit", copy_of<exit_exception>(nullptr), "log:exception:exit(copy)"},
    {"misc", copy_of<misc_exception>(nullptr, "m"), "log:exception:misc(copy)"},
    {"assert", copy_of<assert_exception>(nullptr, "f", 3), "log:exception:assert(copy)"},
    {"installing", copy_of<installing_exception>(nullptr), "log:exception:temporary(\"\"):installing(copy)"},
    {"not_installed", copy_of<not_installed>(nullptr, "1", "2", "3", "4", "5", "6"),
     "log:exception:not_installed(copy)"},
    // Memberwise copies write nothing.
    {"memberwise_simple", copy_of<simple_exception>(nullptr, "s"), ""},
    {"memberwise_index", copy_of<index_out_of_bounds>(nullptr), ""},
};

INSTANTIATE_TEST_SUITE_P(classes, exception_copy, ::testing::ValuesIn(copy_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(exception_copy, own_copies_keep_their_members_and_start_fresh_texts) {
  // Only takes up the debug output; no check here reads it, so the stack text need not be switched
  // off.
  platform::debug_recorder recorder;
  assert_exception a(nullptr, "file.cpp", 42);
  // Set on the source alone, so the check on the copy can tell a fresh flag from a copied one.
  a.explicitly_handled = true;
  assert_exception a_copy(a);
  EXPECT_STREQ(a_copy.m_file.c_str(), "file.cpp");
  EXPECT_EQ(a_copy.m_line, 42);
  EXPECT_FALSE(a_copy.explicitly_handled);
  // The description text is not carried over either: the copy starts with none, while its file and
  // line are kept.
  EXPECT_EQ(a_copy.description_text(), nullptr);

  misc_exception m(nullptr, "why");
  misc_exception m_copy(m);
  EXPECT_STREQ(m_copy.m_own_message.c_str(), "why");
}

TEST(exception_copy, memberwise_copy_owns_its_texts_and_keeps_flags) {
  platform::debug_recorder recorder;
  // Allocated on the heap so that the source can end through delete_exception while the copy lives
  // on.
  auto* source = new simple_exception(nullptr, "text");
  source->explicitly_handled = true;
  simple_exception copy(*source);
  // Compares addresses, not contents: different pointers mean the copy has its own buffer. The
  // contents are compared further down.
  EXPECT_NE(copy.get_message_text(), source->get_message_text());
  // The message is the captured stack followed by the constructor's text.
  EXPECT_TRUE(std::string(copy.get_message_text()).ends_with("text"));
  EXPECT_STREQ(copy.get_message_text(), source->get_message_text());
  EXPECT_TRUE(copy.explicitly_handled);
  source->delete_exception();
  // Read after the source has been deleted, so it holds only if the copy owns its description. The
  // description is the class piece without the log:exception prefix.
  EXPECT_STREQ(copy.description_text(), ":simple(\"text\")");
}

TEST(exception_delete, lone_base_without_permission_survives_delete_exception) {
  platform::debug_recorder recorder;
  auto* kept = new exception::base(nullptr, false, -1);
  kept->delete_exception();  // must leave it alive
  // These reads are valid only because the object survived. After the refused deletion neither the
  // constructed nor the deleting flag is set.
  EXPECT_FALSE(kept->has_flag(object::flag_constructed));
  EXPECT_FALSE(kept->has_flag(object::flag_exception_deleting));
  // delete_exception left the object to its holder, so the test has to free it.
  delete kept;

  auto* lone = new exception::exception();
  lone->delete_exception();  // a lone exception part always deletes itself
  // Checks only how the recording begins: 0 is the position of a match at the very start, and a
  // missing prefix would give npos.
  EXPECT_EQ(recorder.text().find("log:exception"), 0u);
}

TEST(exception_throw, throw_routines_use_the_thread_application_and_throw_by_value) {
  // A made-up address: it may be stored, handed on and compared, but nothing on this path may
  // dereference it.
  auto* app = reinterpret_cast<quelm::application*>(0x5000);
  object thread_stand_in(app);
  // throw_error_exception is given no application; it finds it through the calling thread's
  // object, which get_app() confirms below.
  set_thread_object(&thread_stand_in);
  platform::debug_recorder recorder;
  try {
    throw_error_exception("boom");
    FAIL();
  } catch (error_exception& e) {
    // The reference names the thrown object itself, so the flag still holds when that object is
    // destroyed at the end of the handler.
    e.print_call_stack = false;
    EXPECT_EQ(e.get_app(), app);
    EXPECT_STREQ(e.m_own_message.c_str(), "boom");
  }
  // Compared after the handler, because the closing line is written only once the thrown object is
  // gone.
  EXPECT_EQ(recorder.text(), "log:exception:error(\"boom\")-continue-not_handled_explicitly\n");
  EXPECT_THROW(throw_memory_exception(), memory_exception);
  // EXPECT_THROW catches by reference to the named type, so an exception of a class derived from
  // simple_exception passes too.
  EXPECT_THROW(throw_assert_exception("x", 1), simple_exception);
  set_thread_object(nullptr);
}

TEST(exception_throw, pointer_is_thrown_as_the_pointer_itself) {
  platform::debug_recorder recorder;
  auto* e = new todo(nullptr);
  try {
    exception::throw_exception_pointer(e);
  } catch (exception::exception* caught) {
    EXPECT_EQ(caught, static_cast<exception::exception*>(e));
    // Throwing a pointer leaves the object to whoever catches it: the end of the handler destroys
    // only the pointer, so the object has to be ended here.
    caught->delete_exception();
  }
}

TEST(parsing_marker, guards_nest_and_belong_to_one_thread) {
  platform::debug_recorder recorder;
  // With no guard alive the routine throws; under a guard the same call returns false, so callers
  // must be ready for both outcomes.
  EXPECT_THROW(throw_parsing_exception("p"), parsing_exception);
  {
    avoid_parsing_exception outer;
    {
      avoid_parsing_exception inner;
      EXPECT_FALSE(throw_parsing_exception("p"));
    }
    // The inner guard has ended but the outer one still counts. A marker that the inner destructor
    // simply switched off would fail here.
    EXPECT_TRUE(is_parsing_exception_avoided());
    EXPECT_FALSE(throw_json_parsing_exception("p"));
    // Starts as true so that the false seen below must come from the other thread. join() finishes
    // the write before the value is read.
    bool other_thread_avoided = true;
    std::thread([&] { other_thread_avoided = is_parsing_exception_avoided(); }).join();
    EXPECT_FALSE(other_thread_avoided);
  }
  EXPECT_FALSE(is_parsing_exception_avoided());
  // Once both guards are gone the throwing is back. The JSON routine is checked against
  // parsing_exception, the type that serves for both routines.
  EXPECT_THROW(throw_json_parsing_exception("p"), parsing_exception);
}

}  // namespace

namespace {

// get_error_message: the message-text form, the own-string form and the base form.
TEST(exception_message, each_class_answers_by_its_form) {
  platform::debug_recorder recorder;
  // The starting values differ from the results of a writing form, so an untouched value shows.
  // help stays 7 with index_out_of_bounds and becomes 0 with not_implemented.
  string text("untouched");
  uint32 help = 7;

  index_out_of_bounds bounds(nullptr);
  // Built without a text, the class still answers true and replaces "untouched" by an empty
  // string, so true does not promise a non-empty text.
  EXPECT_TRUE(bounds.get_error_message(text, &help));
  EXPECT_TRUE(text.is_empty());
  EXPECT_EQ(help, 7u);  // only the base form touches the help context

  misc_exception misc(nullptr, "misc text");
  EXPECT_STREQ(misc.get_message().c_str(), "misc text");

  invalid_argument_exception argument(nullptr, "bad argument");
  // Only the end is compared, because this form puts the captured stack text in front of the
  // constructor's text.
  EXPECT_TRUE(std::string(argument.get_message().c_str()).ends_with("bad argument"));

  cancel_exception login(nullptr, cancel_exception::login_canceled);
  EXPECT_TRUE(std::string(login.get_message().c_str()).ends_with("User canceled login."));

  not_implemented missing(nullptr, "later");
  // The base form answers false, empties the text and sets the help context to 0, even though
  // m_own_message holds "later".
  EXPECT_FALSE(missing.get_error_message(text, &help));
  EXPECT_TRUE(text.is_empty());
  EXPECT_EQ(help, 0u);
  EXPECT_TRUE(missing.get_message().is_empty());
  EXPECT_STREQ(missing.m_own_message.c_str(), "later");

  // The closing lines are written when these locals end, so the stack text is switched off before
  // that. Base pointers let the different classes share one loop.
  for (auto* e : std::initializer_list<exception::base*>{&bounds, &misc, &argument, &login, &missing}) {
    e->print_call_stack = false;
  }
}

// The reason is the message without the stack text in front: the same for every form, a stack
// of several lines before it or none.
TEST(exception_message, reason_is_the_message_without_the_stack_text) {
  platform::debug_recorder recorder;
  invalid_argument_exception argument(nullptr, "bad argument");
  misc_exception misc(nullptr, "misc text");
  cancel_exception login(nullptr, cancel_exception::login_canceled);
  not_implemented missing(nullptr, "later");
  // Keeps the test meaningful: if no stack text were captured, the reason and the whole message
  // would be equal and the next check would show nothing.
  ASSERT_NE(std::string(argument.get_message().c_str()), "bad argument");  // the stack stands first
  EXPECT_STREQ(argument.get_reason().c_str(), "bad argument");
  EXPECT_STREQ(misc.get_reason().c_str(), "misc text");
  EXPECT_STREQ(login.get_reason().c_str(), "User canceled login.");
  // This class hands out no message, so there is no reason either, although it was built with
  // "later".
  EXPECT_TRUE(missing.get_reason().is_empty());
  // Read first, the reason leaves the whole message as it was.
  invalid_argument_exception fresh(nullptr, "fresh");
  EXPECT_STREQ(fresh.get_reason().c_str(), "fresh");
  // Spells out how the message is composed: the text of get_stack_text() followed directly by
  // "fresh", with nothing between them.
  EXPECT_EQ(std::string(fresh.get_message().c_str()), std::string(fresh.get_stack_text()) + "fresh");
  for (auto* e : std::initializer_list<exception::base*>{&argument, &misc, &login, &missing, &fresh}) {
    e->print_call_stack = false;
  }
}

// In the log this class ends in a bare simple piece, as if the text had not been passed on. The
// message must contain it all the same.
TEST(exception_message, invalid_handle_keeps_its_text_as_the_message) {
  platform::debug_recorder recorder;
  invalid_handle_exception e(nullptr, "handle 12");
  e.print_call_stack = false;
  EXPECT_TRUE(std::string(e.get_message().c_str()).ends_with("handle 12"));
}

// Holds the text of the latest box. It is a global because record_box is a plain function and
// cannot capture a local of the test.
std::string g_box_text;
// Stands in for the real box and answers style + 1, so the test can see that report_error returns
// the box's answer: style 4 must give 5.
int record_box(void*, const char* text, const char*, uint32 style) {
  g_box_text = text;
  return static_cast<int>(style) + 1;
}

TEST(exception_message, report_error_shows_the_message_or_the_default_texts) {
  platform::debug_recorder recorder;
  set_message_box_callback(record_box);
  todo quiet(nullptr);
  quiet.print_call_stack = false;
  EXPECT_EQ(quiet.report_error(4, nullptr), 5);  // what the box answers
  EXPECT_EQ(g_box_text, "Error message not available");
  // The exception still has no message of its own, so the caller's fallback is shown; with a null
  // fallback it was the built-in text.
  quiet.report_error(0, "fallback");
  EXPECT_EQ(g_box_text, "fallback");
  misc_exception talking(nullptr, "said");
  talking.print_call_stack = false;
  talking.report_error(0, "fallback");
  // The exception's own message goes before the fallback handed in by the caller.
  EXPECT_EQ(g_box_text, "said");
  // Takes record_box out again, so that later tests do not run into this callback.
  set_message_box_callback(nullptr);
}

TEST(exception_classes, last_error_exception_keeps_the_windows_result) {
  platform::debug_recorder recorder;
  // Must stand directly before the construction: the exception picks up the thread's last error,
  // and a system call in between could replace it.
  SetLastError(5);
  last_error_exception e(nullptr);
  e.print_call_stack = false;
  // Error 5 in the form of a Windows result is 0x80070005, which reads as -2147024891 in a signed
  // 32-bit integer.
  EXPECT_EQ(e.m_result, -2147024891);
  EXPECT_EQ(e.m_last_error, 5u);
  // The exception is still alive, so the recording holds no closing line yet.
  EXPECT_EQ(recorder.text(), "log:exception:hresult(-2147024891):last_error_exception(5)");
}

TEST(exception_classes, runtime_error_from_a_string_names_an_empty_one) {
  platform::debug_recorder recorder;
  {
    // An empty string is logged in two ways: the error piece shows "" as it is, while the
    // runtime_error piece writes the word empty.
    runtime_error empty(nullptr, string());
    empty.print_call_stack = false;
    // The string constructor marks its text with str=, unlike the const char* constructor, whose
    // piece is runtime_error("r") in the table above.
    runtime_error full(nullptr, string("s"));
    full.print_call_stack = false;
  }
  const std::string text = recorder.text();
  // Searched for and not compared whole, since full is built and destroyed while empty is still
  // alive, so the output of the two lives is interleaved.
  EXPECT_NE(text.find("log:exception:error(\"\"):runtime_error(\"empty\")"), std::string::npos);
  EXPECT_NE(text.find("log:exception:error(\"s\"):runtime_error(str=\"s\")"), std::string::npos);
}

TEST(exception_classes, tarnsimple_stands_outside_the_tree) {
  platform::debug_recorder recorder;
  try {
    throw tarnsimple_exception(string("odd"));
  } catch (const exception::exception&) {
    FAIL() << "a tree handler must not receive it";
  } catch (const tarnsimple_exception& e) {
    EXPECT_STREQ(e.to_text().c_str(), "tarnsimple_exception(odd)");
  }
  // There is neither a log:exception prefix nor a closing line, although the object has already
  // been destroyed at this point.
  EXPECT_EQ(recorder.text(), ":tarnsimple(\"odd\")");
}

TEST(exception_classes, thread_message_is_per_thread) {
  set_thread_message("main");
  // Starts with a text so that the emptiness checked below must come from the other thread, which
  // never set a message.
  string other("unset");
  std::thread([&] { other = get_thread_message(); }).join();
  EXPECT_TRUE(other.is_empty());
  EXPECT_STREQ(get_thread_message().c_str(), "main");
  // A null text clears the message, which also leaves nothing behind for later tests on this
  // thread.
  set_thread_message(nullptr);
  EXPECT_TRUE(get_thread_message().is_empty());
}

}  // namespace
