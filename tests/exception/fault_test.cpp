// Processor faults on a thread with a translator arrive as standard_* exceptions and the
// thread goes on; without one the process still dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "object_model/exception/standard_exception.h"
#include "object_model/exception/translator.h"
#include "platform/debug/debug.h"
#include "platform/debug/fault.h"

namespace {

__attribute__((noinline, no_sanitize("undefined"))) void write_through_null_pointer() {
  *static_cast<volatile int*>(nullptr) = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int divide_integers(int a, int b) {
  volatile int result = a / b;
  return result;
}

volatile int g_zero = 0;

// Runs `body` on a fresh thread (the translator is per thread).
template <typename F>
void on_thread(F body) {
  std::thread worker(body);
  worker.join();
}

}  // namespace

TEST(FaultTranslation, NullWriteAndDivisionByZeroAreCaughtAndTheThreadGoesOn) {
  on_thread([] {
    exception::translator translator;
    ASSERT_TRUE(translator.attach());
    for (int round = 0; round < 3; ++round) {
      {
        platform::debug_recorder recorder;
        bool caught = false;
        try {
          write_through_null_pointer();
        } catch (exception::standard_access_violation& e) {
          caught = true;
          EXPECT_EQ(e.get_code(), 0xC0000005u);
          ASSERT_NE(e.exception_pointers, nullptr);
          EXPECT_EQ(e.exception_pointers->ExceptionRecord->ExceptionInformation[0], 1u);  // a write
          EXPECT_EQ(e.exception_pointers->ExceptionRecord->ExceptionInformation[1], 0u);
          const std::string stack = e.get_stack_text();
          EXPECT_NE(stack.find("write_through_null_pointer()"), std::string::npos) << stack;
          EXPECT_EQ(stack.rfind(" : exception::engine::stack_trace()", 0), std::string::npos);
          EXPECT_NE(stack.find(" : exception::engine::stack_trace()"), std::string::npos) << stack;
        }
        EXPECT_TRUE(caught);
        EXPECT_EQ(recorder.text().rfind("log:exception:standard:standard", 0), 0u) << recorder.text();
      }
      {
        platform::debug_recorder recorder;
        bool caught = false;
        try {
          divide_integers(7, g_zero);
        } catch (exception::base& e) {
          caught = dynamic_cast<exception::standard_int_divide_by_zero*>(&e) != nullptr;
          EXPECT_NE(std::string(e.get_stack_text()).find("divide_integers()"), std::string::npos);
        }
        EXPECT_TRUE(caught);
        EXPECT_EQ(recorder.text().rfind("log:exception:standard:standard_int_divide_by_zero", 0), 0u)
            << recorder.text();
      }
    }
    // Also reachable as standard_exception, and not as simple_exception.
    bool as_standard = false;
    try {
      write_through_null_pointer();
    } catch (simple_exception&) {
      ADD_FAILURE() << "a fault is not a simple_exception";
    } catch (standard_exception& e) {
      as_standard = e.get_code() == 0xC0000005u;
    }
    EXPECT_TRUE(as_standard);
    EXPECT_TRUE(translator.detach());
  });
}

TEST(FaultTranslation, AttachTwiceAndDetachRestoresThePreviousRoutine) {
  on_thread([] {
    auto custom = [](unsigned int, EXCEPTION_POINTERS*) {};
    _set_se_translator(custom);
    exception::translator translator;
    EXPECT_FALSE(translator.detach());
    EXPECT_TRUE(translator.attach());
    EXPECT_FALSE(translator.attach());
    EXPECT_TRUE(translator.detach());
    EXPECT_FALSE(translator.detach());
    EXPECT_EQ(_set_se_translator(nullptr), static_cast<_se_translator_function>(custom));
  });
}

TEST(FaultTranslation, CatchingByValueWritesTheCopyPieceAndSharesThePointers) {
  on_thread([] {
    exception::translator translator;
    translator.attach();
    EXCEPTION_POINTERS* original = nullptr;
    platform::debug_recorder recorder;
    try {
      try {
        divide_integers(1, g_zero);
      } catch (exception::standard_int_divide_by_zero& e) {
        original = e.exception_pointers;
        throw;
      }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcatch-value"
    } catch (exception::standard_int_divide_by_zero copy) {  // by value on purpose: the copy
#pragma GCC diagnostic pop
      EXPECT_EQ(copy.exception_pointers, original);
      EXPECT_NE(copy.get_stack_text(), nullptr);
    }
    EXPECT_NE(recorder.text().find(":standard_int_divide_by_zero:standard(copy)"), std::string::npos)
        << recorder.text();
    translator.detach();
  });
}

TEST(FaultTranslation, CodesOutsideTheTableAndTheWinrtRow) {
  EXCEPTION_RECORD record{};
  EXCEPTION_POINTERS pointers{&record, nullptr};
  struct row {
    unsigned int code;
    bool plain;
    const char* name;
  } rows[] = {{0x406D1388u, true, "0x406d1388"}, {0x40080201u, false, "0x40080201"}};
  for (const row& r : rows) {
    record.ExceptionCode = r.code;
    platform::debug_recorder recorder;
    try {
      exception::translator::translate(r.code, &pointers);
    } catch (exception::standard_winrt_originate_error&) {
      EXPECT_FALSE(r.plain);
    } catch (standard_exception& e) {
      EXPECT_TRUE(r.plain);
      EXPECT_EQ(e.exception_pointers, &pointers);
    }
    // A plain standard_exception writes no class piece after ":standard" (its stack follows).
    const std::string pieces = recorder.text();
    if (r.plain) {
      EXPECT_EQ(pieces.rfind("log:exception:standard", 0), 0u) << pieces;
      EXPECT_NE(pieces.substr(22, 1), ":") << pieces;
    } else {
      EXPECT_EQ(pieces.rfind("log:exception:standard:standard_winrt_originate_error", 0), 0u) << pieces;
    }
    EXPECT_STREQ(standard_exception_name(r.code).c_str(), r.name);
    EXPECT_STREQ(standard_exception_description(r.code).c_str(),
                 "Unknown Exception (Not currently known by dorv platform)");
  }
  // The member form has no winrt row.
  exception::translator translator;
  record.ExceptionCode = 0x40080201u;
  EXPECT_THROW(
      try { translator.filter(&pointers); } catch (exception::standard_winrt_originate_error&) {
        ADD_FAILURE();
      },
      standard_exception);
}

TEST(FaultTranslation, NamesAndDescriptions) {
  EXPECT_STREQ(standard_exception_name(0xC0000005u).c_str(), "Access Violation");
  EXPECT_STREQ(standard_exception_name(0xC0000094u).c_str(), "Integer Divide by Zero");
  EXPECT_STREQ(standard_exception_name(0xE06D7363u).c_str(), "Microsoft C++ Exception");
  EXPECT_STREQ(standard_exception_description(0xC00000FDu).c_str(), "The thread used up its stack");
  EXPECT_STREQ(standard_exception_description(0xC0000017u).c_str(),
               "The allocation attempt failed because of a lack of available memory or heap corruption.");
}

namespace {

bool died(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

}  // namespace

TEST(FaultTranslationDeathTest, ThreadWithoutTranslatorStillDies) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Handlers are process-wide once any thread attaches; an untranslated thread must still die.
  EXPECT_EXIT(
      {
        exception::translator translator;
        translator.attach();
        std::thread([] { write_through_null_pointer(); }).join();
        std::_Exit(0);
      },
      died, "");
  EXPECT_EXIT(
      {
        exception::translator translator;
        translator.attach();
        std::thread([] { divide_integers(3, g_zero); }).join();
        std::_Exit(0);
      },
      died, "");
  // After detach the thread itself is untranslated again.
  EXPECT_EXIT(
      {
        exception::translator translator;
        translator.attach();
        translator.detach();
        write_through_null_pointer();
        std::_Exit(0);
      },
      died, "");
}

namespace {

volatile int g_never = 0;

[[noreturn]] __attribute__((noinline)) void throw_zero() { throw 0; }

// Holds no landing-pad table of its own (the throw is a call away): an overflow may fault in this
// function's prologue too, and a table there would not cover it.
__attribute__((noinline)) void throw_if_set() {
  if (g_never != 0) throw_zero();
}

// Ends only when g_never is set, which nothing does: the thread runs out of stack.
__attribute__((noinline, no_sanitize("address"))) int recurse_without_end(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  // Stores to a local array are not seen as able to fault, so without a call that may throw
  // the optimiser would take the function for one that cannot throw and drop the caller's
  // handler. The throw itself stays out of line: a landing-pad table here would not cover the
  // faulting prologue store and would end the program.
  throw_if_set();
  if (g_never != 0) return pad[0];
  const int below = recurse_without_end(depth + 1);
  return pad[0] + below;
}

}  // namespace

TEST(FaultTranslation, StackOverflowIsCaughtOnTheAlternateStack) {
  on_thread([] {
    exception::translator translator;
    translator.attach();
    for (int round = 0; round < 2; ++round) {
      bool caught = false;
      try {
        recurse_without_end(0);
      } catch (exception::standard_stack_overflow& e) {
        caught = e.get_code() == 0xC00000FDu;
      }
      EXPECT_TRUE(caught);
    }
    translator.detach();
  });
}

namespace {

struct overflow_seen {
  unsigned int code;
  bool on_signal_stack;
  bool fault_signal_blocked;
};

// Throws what it sees of its own context: the translator of an overflow must run outside the
// signal handler, off the alternate stack and with the fault signal deliverable again.
void report_context(unsigned int code, EXCEPTION_POINTERS*) {
  stack_t current{};
  sigaltstack(nullptr, &current);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  throw overflow_seen{code, (current.ss_flags & SS_ONSTACK) != 0, sigismember(&mask, SIGSEGV) == 1};
}

}  // namespace

TEST(FaultTranslation, StackOverflowIsTranslatedOutsideTheSignalHandler) {
  on_thread([] {
    const _se_translator_function previous = _set_se_translator(report_context);
    for (int round = 0; round < 2; ++round) {
      try {
        recurse_without_end(0);
        ADD_FAILURE() << "no fault";
      } catch (const overflow_seen& seen) {
        EXPECT_EQ(seen.code, 0xC00000FDu);
        EXPECT_FALSE(seen.on_signal_stack);
        EXPECT_FALSE(seen.fault_signal_blocked);
      }
    }
    _set_se_translator(previous);
  });
}
