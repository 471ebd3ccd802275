// standard_exception, its 25 kinds and the fault-code tables.
#include "object_model/exception/standard_exception.h"

#include <cstdio>

#include "object_model/exception/debug_print.h"

namespace {

// The fixed format prints a piece as it is, with no percent sign in it interpreted.
void write(const char* piece) { debug_print("%s", piece); }

}  // namespace

// Stores the pointer only, not the records behind it, so those must stay valid for as long as
// get_code or a handler reads them. The object and call stack initializers take effect only when a
// plain standard_exception is built; each derived kind repeats them because it builds those shared
// parts itself.
standard_exception::standard_exception(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), exception_pointers(pointers) {
  write(":standard");
}

// Shares the source's records through the same pointer. A plain copy gets a new exception part and
// its own call stack part built with the source's app. When a derived kind is copied, that kind
// initializes these shared parts in its own way, and only the pointer and the piece below come
// from here.
standard_exception::standard_exception(const standard_exception& source)
    : ::object(source.get_app()),
      ::exception::exception(),
      ::call_stack(source.get_app(), 3),
      ::exception::base(source),
      exception_pointers(source.exception_pointers) {
  write(":standard(copy)");
}

standard_exception::~standard_exception() = default;

// Reads the record at each call, so it needs the records to be still valid. A missing pointer or
// record gives 0, the same fallback that throw_standard_exception uses.
unsigned int standard_exception::get_code() const {
  if (exception_pointers == nullptr || exception_pointers->ExceptionRecord == nullptr) return 0;
  return exception_pointers->ExceptionRecord->ExceptionCode;
}

namespace exception {

// The pattern for the kinds below: the standard part writes :standard, then the body writes the
// kind's own piece. This kind is thrown only when throw_standard_exception is called with
// with_winrt set, and the name and description tables have no entry for it.
standard_winrt_originate_error::standard_winrt_originate_error(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_winrt_originate_error");
}

// The kinds' copy constructors differ from the plain one: the exception and call stack parts are
// copied from the source, not started anew. No kind writes a piece of its own here, but the
// standard part's copy constructor still writes :standard(copy), so copies of different kinds look
// the same in the output.
standard_winrt_originate_error::standard_winrt_originate_error(const standard_winrt_originate_error& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Windows removes the guard attribute when it raises this fault, so a second access to the same
// page does not raise it again.
standard_guard_page::standard_guard_page(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_guard_page");
}

standard_guard_page::standard_guard_page(const standard_guard_page& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Rare on x86 and x64, where the processor handles most misaligned accesses itself unless
// alignment checking is switched on.
standard_datatype_misalignment::standard_datatype_misalignment(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_datatype_misalignment");
}

standard_datatype_misalignment::standard_datatype_misalignment(const standard_datatype_misalignment& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Raised for instance by __debugbreak; it can arrive here when no debugger takes it first.
standard_breakpoint::standard_breakpoint(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_breakpoint");
}

standard_breakpoint::standard_breakpoint(const standard_breakpoint& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Comes from the processor's trap flag or a hardware breakpoint, so it usually means that
// debugging tools are at work.
standard_single_step::standard_single_step(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_single_step");
}

standard_single_step::standard_single_step(const standard_single_step& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// The piece is the same :standard that the base writes, so the output shows it twice and does not
// name the kind. Use the type or get_code to recognize an access violation.
standard_access_violation::standard_access_violation(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard");
}

// Copying keeps the records pointer, through which a handler can still reach the faulting address
// while the records live.
standard_access_violation::standard_access_violation(const standard_access_violation& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Typical for memory-mapped files: the read or write behind a plain memory access failed, so the
// cause lies in the storage or network and not in the pointer.
standard_in_page_error::standard_in_page_error(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_in_page_error");
}

standard_in_page_error::standard_in_page_error(const standard_in_page_error& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// This is the fault raised by the system, not invalid_handle_exception, which carries a text and a
// message.
standard_invalid_handle::standard_invalid_handle(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_invalid_handle");
}

standard_invalid_handle::standard_invalid_handle(const standard_invalid_handle& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// The piece is the short :nomem, not the class name as with most kinds, so search the output for
// that. The fault comes from the system, for instance from a heap told to raise exceptions, and is
// a separate type from memory_exception.
standard_no_memory::standard_no_memory(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":nomem");
}

standard_no_memory::standard_no_memory(const standard_no_memory& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Can mean a jump into data, or code built for processor features that this machine lacks.
standard_illegal_instruction::standard_illegal_instruction(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_illegal_instruction");
}

standard_illegal_instruction::standard_illegal_instruction(const standard_illegal_instruction& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Raised when a handler asks to continue after a fault that does not allow it, so the record
// describes this second fault and not the first.
standard_noncontinuable_exception::standard_noncontinuable_exception(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_noncontinuable_exception");
}

standard_noncontinuable_exception::standard_noncontinuable_exception(const standard_noncontinuable_exception& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Points at a faulty low-level exception handler; ordinary C++ handlers do not return dispositions
// themselves.
standard_invalid_disposition::standard_invalid_disposition(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_invalid_disposition");
}

standard_invalid_disposition::standard_invalid_disposition(const standard_invalid_disposition& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Needs a hardware bounds check, such as the x86 BOUND instruction. Ordinary C++ indexing past the
// end does not raise it.
standard_array_bounds_exceeded::standard_array_bounds_exceeded(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_array_bounds_exceeded");
}

standard_array_bounds_exceeded::standard_array_bounds_exceeded(const standard_array_bounds_exceeded& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Like the other floating-point kinds, it appears only when the thread has unmasked the matching
// exception, for instance with _controlfp_s; by default the operation just delivers a result.
standard_flt_denormal_operand::standard_flt_denormal_operand(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_denormal_operand");
}

standard_flt_denormal_operand::standard_flt_denormal_operand(const standard_flt_denormal_operand& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// While this exception is masked, 1.0 / 0.0 gives infinity and nothing is thrown.
standard_flt_divide_by_zero::standard_flt_divide_by_zero(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_divide_by_zero");
}

standard_flt_divide_by_zero::standard_flt_divide_by_zero(const standard_flt_divide_by_zero& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Once unmasked it is raised by very common operations: 1.0 / 3.0 already has no exact binary
// result.
standard_flt_inexact_result::standard_flt_inexact_result(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_inexact_result");
}

standard_flt_inexact_result::standard_flt_inexact_result(const standard_flt_inexact_result& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// An example is 0.0 / 0.0, which gives a NaN while the exception is masked.
standard_flt_invalid_operation::standard_flt_invalid_operation(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_invalid_operation");
}

standard_flt_invalid_operation::standard_flt_invalid_operation(const standard_flt_invalid_operation& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Doubling the largest double raises it when unmasked; when masked, the result is infinity.
standard_flt_overflow::standard_flt_overflow(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_overflow");
}

standard_flt_overflow::standard_flt_overflow(const standard_flt_overflow& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Concerns the x87 register stack and not the thread's stack, for which standard_stack_overflow is
// the kind.
standard_flt_stack_check::standard_flt_stack_check(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_stack_check");
}

standard_flt_stack_check::standard_flt_stack_check(const standard_flt_stack_check& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// The opposite end from overflow: the result is too small for the type, and when masked it becomes
// a denormal or zero.
standard_flt_underflow::standard_flt_underflow(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_flt_underflow");
}

standard_flt_underflow::standard_flt_underflow(const standard_flt_underflow& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Unlike the floating-point case, this one is not masked by default on x86: an integer division by
// zero faults at once.
standard_int_divide_by_zero::standard_int_divide_by_zero(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_int_divide_by_zero");
}

standard_int_divide_by_zero::standard_int_divide_by_zero(const standard_int_divide_by_zero& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// On x86, dividing the smallest int by -1 raises it, as the quotient does not fit; ordinary
// additions wrap without a fault.
standard_int_overflow::standard_int_overflow(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_int_overflow");
}

standard_int_overflow::standard_int_overflow(const standard_int_overflow& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Raised when user-mode code runs an instruction reserved for the kernel, such as HLT.
standard_priv_instruction::standard_priv_instruction(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_priv_instruction");
}

standard_priv_instruction::standard_priv_instruction(const standard_priv_instruction& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// The thread has very little stack left when this fault is raised, so keep the work here small.
// The guard page must be restored, for example with _resetstkoflw, before a later overflow can be
// caught the same way.
standard_stack_overflow::standard_stack_overflow(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_stack_overflow");
}

standard_stack_overflow::standard_stack_overflow(const standard_stack_overflow& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// The Microsoft compiler implements throw as a system exception with its own code, so this kind
// stands for a C++ exception that came through the fault path. The thrown object is not unpacked
// here.
standard_microsoft_cpp::standard_microsoft_cpp(quelm::application* app, EXCEPTION_POINTERS* pointers)
    : ::object(app), ::call_stack(app, 0), standard_exception(app, pointers) {
  write(":standard_microsoft_cpp");
}

// Like the other copies, it keeps only the pointer to the records and does not copy what they
// describe.
standard_microsoft_cpp::standard_microsoft_cpp(const standard_microsoft_cpp& source)
    : ::object(source),
      ::exception::exception(source),
      ::call_stack(source),
      ::exception::base(source),
      standard_exception(source) {}

// Never returns: every path ends in a throw. The static type of each throw expression decides
// which handlers match, so a caller can catch one kind or standard_exception for all of them. A
// new kind needs a case here, and entries in the two tables below if it is to have a name and
// description.
void throw_standard_exception(quelm::application* app, EXCEPTION_POINTERS* pointers, bool with_winrt) {
  // Missing pointers or a missing record give code 0, which matches no case and ends in the plain
  // standard_exception, whose get_code then also gives 0.
  const unsigned int code =
      pointers != nullptr && pointers->ExceptionRecord != nullptr ? pointers->ExceptionRecord->ExceptionCode : 0;
  switch (code) {
    case standard_winrt_originate_error::code:
      // With the flag off, this code leaves the switch and is thrown as a plain
      // standard_exception, so the fault is still reported, only without its own type.
      if (with_winrt) throw standard_winrt_originate_error(app, pointers);
      break;
    case standard_guard_page::code:
      throw standard_guard_page(app, pointers);
    case standard_datatype_misalignment::code:
      throw standard_datatype_misalignment(app, pointers);
    case standard_breakpoint::code:
      throw standard_breakpoint(app, pointers);
    case standard_single_step::code:
      throw standard_single_step(app, pointers);
    case standard_access_violation::code:
      throw standard_access_violation(app, pointers);
    case standard_in_page_error::code:
      throw standard_in_page_error(app, pointers);
    case standard_invalid_handle::code:
      throw standard_invalid_handle(app, pointers);
    case standard_no_memory::code:
      throw standard_no_memory(app, pointers);
    case standard_illegal_instruction::code:
      throw standard_illegal_instruction(app, pointers);
    case standard_noncontinuable_exception::code:
      throw standard_noncontinuable_exception(app, pointers);
    case standard_invalid_disposition::code:
      throw standard_invalid_disposition(app, pointers);
    case standard_array_bounds_exceeded::code:
      throw standard_array_bounds_exceeded(app, pointers);
    case standard_flt_denormal_operand::code:
      throw standard_flt_denormal_operand(app, pointers);
    case standard_flt_divide_by_zero::code:
      throw standard_flt_divide_by_zero(app, pointers);
    case standard_flt_inexact_result::code:
      throw standard_flt_inexact_result(app, pointers);
    case standard_flt_invalid_operation::code:
      throw standard_flt_invalid_operation(app, pointers);
    case standard_flt_overflow::code:
      throw standard_flt_overflow(app, pointers);
    case standard_flt_stack_check::code:
      throw standard_flt_stack_check(app, pointers);
    case standard_flt_underflow::code:
      throw standard_flt_underflow(app, pointers);
    case standard_int_divide_by_zero::code:
      throw standard_int_divide_by_zero(app, pointers);
    case standard_int_overflow::code:
      throw standard_int_overflow(app, pointers);
    case standard_priv_instruction::code:
      throw standard_priv_instruction(app, pointers);
    case standard_stack_overflow::code:
      throw standard_stack_overflow(app, pointers);
    case standard_microsoft_cpp::code:
      throw standard_microsoft_cpp(app, pointers);
    default:
      break;
  }
  // Reached by unlisted codes and by the WinRT code when it is not wanted. The code stays
  // available through get_code.
  throw standard_exception(app, pointers);
}

}  // namespace exception

namespace {

string code_in_hex(unsigned int code) {
  char text[16];
  // No padding is added: 5 gives 0x5 and 0 gives 0x0. The longest result has 10 characters and a
  // terminator, so 16 are enough.
  std::snprintf(text, sizeof text, "0x%x", code);
  return string(text);
}

}  // namespace

// Works from the bare code, so it needs no exception object. In these status codes the top two
// bits give the severity: values starting with 0x8 are warnings, such as a breakpoint, and those
// starting with 0xC are errors.
string standard_exception_name(unsigned int code) {
  switch (code) {
    case 0x80000001u: return string("Guard Page");
    case 0x80000002u: return string("Datatype Misalignment");
    case 0x80000003u: return string("Breakpoint");
    case 0x80000004u: return string("Single Step");
    case 0xC0000005u: return string("Access Violation");
    case 0xC0000006u: return string("In Page Error");
    case 0xC0000008u: return string("Invalid Handle");
    case 0xC0000017u: return string("No Memory");
    case 0xC000001Du: return string("Illegal Instruction");
    case 0xC0000025u: return string("Noncontinuable Exception");
    case 0xC0000026u: return string("Invalid Disposition");
    case 0xC000008Cu: return string("Array Bounds Exceeded");
    case 0xC000008Du: return string("Float Denormal Operand");
    case 0xC000008Eu: return string("Float Divide by Zero");
    case 0xC000008Fu: return string("Float Inexact Result");
    case 0xC0000090u: return string("Float Invalid Operation");
    case 0xC0000091u: return string("Float Overflow");
    case 0xC0000092u: return string("Float Stack Check");
    case 0xC0000093u: return string("Float Underflow");
    case 0xC0000094u: return string("Integer Divide by Zero");
    case 0xC0000095u: return string("Integer Overflow");
    case 0xC0000096u: return string("Privileged Instruction");
    case 0xC00000FDu: return string("Stack Overflow");
    case 0xE06D7363u: return string("Microsoft C++ Exception");
    // An unknown code is shown as its number, so nothing is lost: the 0 that get_code gives
    // without a record appears as 0x0.
    default: return code_in_hex(code);
  }
}

// Covers the same codes as standard_exception_name, so keep the two lists in step. An unknown code
// gives one fixed sentence without the number; use the name function beside it when the code has
// to be visible.
string standard_exception_description(unsigned int code) {
  switch (code) {
    case 0x80000001u:
      return string("Guard Page Exception");
    case 0x80000002u:
      return string("The thread attempted to read or write data that is misaligned on hardware that does not provide alignment. For example, 16-bit values must be aligned on 2-byte boundaries, 32-bit values on 4-byte boundaries, and so on");
    case 0x80000003u:
      return string("A breakpoint was encountered");
    case 0x80000004u:
      return string("A trace trap or other single-instruction mechanism signaled that one instruction has been executed");
    case 0xC0000005u:
      return string("The thread attempted to read from or write to a virtual address for which it does not have the appropriate access");
    case 0xC0000006u:
      return string("The thread tried to access a page that was not present, and the system was unable to load the page. For example, this exception might occur if a network connection is lost while running a program over the network");
    case 0xC0000008u:
      return string("Invalid Handle Exception");
    case 0xC0000017u:
      return string("The allocation attempt failed because of a lack of available memory or heap corruption.");
    case 0xC000001Du:
      return string("The thread tried to execute an invalid instruction");
    case 0xC0000025u:
      return string("The thread attempted to continue execution after a noncontinuable exception occurred");
    case 0xC0000026u:
      return string("An exception handler returned an invalid disposition to the exception dispatcher. Programmers using a high-level language such as C should never encounter this exception");
    case 0xC000008Cu:
      return string("The thread attempted to access an bastandard_array element that is out of bounds, and the underlying hardware supports bounds checking");
    case 0xC000008Du:
      return string("One of the operands in a floating-point operation is denormal. A denormal value is one that is too small to represent as a standard floating-point value");
    case 0xC000008Eu:
      return string("The thread attempted to divide a floating-point value by a floating-point divisor of zero");
    case 0xC000008Fu:
      return string("The result of a floating-point operation cannot be represented exactly as a decimal fraction");
    case 0xC0000090u:
      return string("This exception represents any floating-point exception not included in this list");
    case 0xC0000091u:
      return string("The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type");
    case 0xC0000092u:
      return string("The stack overflowed or underflowed as the result of a floating-point operation");
    case 0xC0000093u:
      return string("The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type");
    case 0xC0000094u:
      return string("The thread attempted to divide an integer value by an integer divisor of zero");
    case 0xC0000095u:
      return string("The result of an integer operation caused a carry out of the most significant bit of the result");
    case 0xC0000096u:
      return string("The thread attempted to execute an instruction whose operation is not allowed in the current machine mode");
    case 0xC00000FDu:
      return string("The thread used up its stack");
    case 0xE06D7363u:
      return string("Microsoft C++ Exception");
    default:
      return string("Unknown Exception (Not currently known by dorv platform)");
  }
}
