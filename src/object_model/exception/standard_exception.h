// standard_exception and its 25 kinds: processor and system faults as framework exceptions,
// with the short name and description of each fault code.
#pragma once

#include "object_model/exception/exception.h"
#include "platform/debug/fault.h"
#include "text/string.h"

// A fault translated into the exception tree. The exception-pointers record is the
// platform's, shared by copies and never freed here; read it only inside the handler.
class standard_exception : virtual public exception::base {
public:
  // For the kinds that inherit this class virtually, the most-derived class runs this constructor
  // and a kind's own call to it is ignored. A class derived further from such a kind must
  // therefore pass app and pointers here itself. No default constructor is declared, so forgetting
  // this fails to compile.
  standard_exception(quelm::application* app, EXCEPTION_POINTERS* pointers);
  // As the most-derived class: fresh parts and a new stack; as a part of a fault class:
  // the pointers. Both write ":standard(copy)".
  standard_exception(const standard_exception& source);
  ~standard_exception() override;

  // Compare the result with the code constants of the kinds, which are unsigned too. Codes such as
  // 0xC0000005 do not fit a signed 32-bit int: held in one and widened to 64 bits, that value
  // becomes 0xFFFFFFFFC0000005 and no longer matches.
  unsigned int get_code() const;

  // Leads to both the exception record (code, address, parameters) and the processor context at
  // the fault. A copy kept past the handler still holds the pointer, but what it points to is
  // gone.
  EXCEPTION_POINTERS* exception_pointers;
};

namespace exception {

// Like the other kinds, it adds no data to standard_exception; the type itself is what a catch
// clause selects on. Put handlers for a kind before one for standard_exception, which would
// otherwise take them all.
class standard_winrt_originate_error : virtual public standard_exception {
public:
  // The top two bits of a system status give its severity: here 0x40080201 >> 30 is 1,
  // informational, while 0x80000001 gives 2, a warning, and 0xC0000005 gives 3, an error.
  static constexpr unsigned int code = 0x40080201u;
  standard_winrt_originate_error(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_winrt_originate_error(const standard_winrt_originate_error& source);
};

// The system clears the guard attribute as it raises this fault, so it fires once per arming: a
// second access to the same page goes through unless the page is guarded again.
class standard_guard_page : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0x80000001u;
  standard_guard_page(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_guard_page(const standard_guard_page& source);
};

class standard_datatype_misalignment : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0x80000002u;
  standard_datatype_misalignment(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_datatype_misalignment(const standard_datatype_misalignment& source);
};

class standard_breakpoint : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0x80000003u;
  standard_breakpoint(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_breakpoint(const standard_breakpoint& source);
};

class standard_single_step : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0x80000004u;
  standard_single_step(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_single_step(const standard_single_step& source);
};

// Inherits standard_exception non-virtually, unlike most kinds, so its own constructors initialise
// that base and static_cast can go down from it. A class combining this with another kind would
// hold two standard_exception parts, and a handler for standard_exception would not catch it
// because the conversion is ambiguous.
class standard_access_violation : public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000005u;
  standard_access_violation(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_access_violation(const standard_access_violation& source);
};

// Differs from an access violation in that the address may be valid: the page's contents could not
// be read in, for example when a mapped file's disk or network share is lost.
class standard_in_page_error : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000006u;
  standard_in_page_error(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_in_page_error(const standard_in_page_error& source);
};

class standard_invalid_handle : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000008u;
  standard_invalid_handle(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_invalid_handle(const standard_invalid_handle& source);
};

// Also a non-virtual child of standard_exception. It stands for allocators that raise a status,
// such as a heap told to generate exceptions; a failed operator new normally throws std::bad_alloc
// instead.
class standard_no_memory : public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000017u;
  standard_no_memory(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_no_memory(const standard_no_memory& source);
};

class standard_illegal_instruction : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC000001Du;
  standard_illegal_instruction(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_illegal_instruction(const standard_illegal_instruction& source);
};

class standard_noncontinuable_exception : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000025u;
  standard_noncontinuable_exception(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_noncontinuable_exception(const standard_noncontinuable_exception& source);
};

class standard_invalid_disposition : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000026u;
  standard_invalid_disposition(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_invalid_disposition(const standard_invalid_disposition& source);
};

class standard_array_bounds_exceeded : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC000008Cu;
  standard_array_bounds_exceeded(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_array_bounds_exceeded(const standard_array_bounds_exceeded& source);
};

// The floating-point kinds arise only where the thread has unmasked the matching exception. By
// default the runtime masks them, so 1.0 / 0.0 yields infinity and raises nothing.
class standard_flt_denormal_operand : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC000008Du;
  standard_flt_denormal_operand(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_denormal_operand(const standard_flt_denormal_operand& source);
};

class standard_flt_divide_by_zero : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC000008Eu;
  standard_flt_divide_by_zero(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_divide_by_zero(const standard_flt_divide_by_zero& source);
};

class standard_flt_inexact_result : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC000008Fu;
  standard_flt_inexact_result(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_inexact_result(const standard_flt_inexact_result& source);
};

class standard_flt_invalid_operation : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000090u;
  standard_flt_invalid_operation(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_invalid_operation(const standard_flt_invalid_operation& source);
};

class standard_flt_overflow : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000091u;
  standard_flt_overflow(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_overflow(const standard_flt_overflow& source);
};

class standard_flt_stack_check : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000092u;
  standard_flt_stack_check(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_stack_check(const standard_flt_stack_check& source);
};

class standard_flt_underflow : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000093u;
  standard_flt_underflow(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_flt_underflow(const standard_flt_underflow& source);
};

// Unlike its floating-point counterpart, this fault needs no unmasking on x86 and x64: the divide
// instruction itself traps on a zero divisor.
class standard_int_divide_by_zero : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000094u;
  standard_int_divide_by_zero(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_int_divide_by_zero(const standard_int_divide_by_zero& source);
};

class standard_int_overflow : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000095u;
  standard_int_overflow(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_int_overflow(const standard_int_overflow& source);
};

class standard_priv_instruction : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC0000096u;
  standard_priv_instruction(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_priv_instruction(const standard_priv_instruction& source);
};

// Raised with little stack left, so handlers should do little until unwinding has freed some. The
// stack's guard page must also be restored, with _resetstkoflw, or the next overflow on the thread
// ends as an access violation.
class standard_stack_overflow : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xC00000FDu;
  standard_stack_overflow(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_stack_overflow(const standard_stack_overflow& source);
};

// The Microsoft C++ runtime raises this code for a C++ throw, so code that maps raw exception
// pointers can meet ordinary thrown objects here, not just processor faults.
class standard_microsoft_cpp : virtual public standard_exception {
public:
  static constexpr unsigned int code = 0xE06D7363u;
  standard_microsoft_cpp(quelm::application* app, EXCEPTION_POINTERS* pointers);
  standard_microsoft_cpp(const standard_microsoft_cpp& source);
};

// Builds and throws the exception of the fault code's class (standard_exception for a code
// outside the table). The winrt row is left out when `with_winrt` is false.
[[noreturn]] void throw_standard_exception(quelm::application* app, EXCEPTION_POINTERS* pointers,
                                           bool with_winrt = true);

}  // namespace exception

// "Access Violation", ...; "0x" and the code in lower-case hex for codes outside the table.
string standard_exception_name(unsigned int code);
// Takes the bare code, so it can be called without an exception object or live exception pointers.
string standard_exception_description(unsigned int code);
