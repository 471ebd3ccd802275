// Texts of the kernel's status codes.
#include "platform/kernel/kernel_nt_status.h"

#include <algorithm>
#include <iterator>

namespace {

// Maps a status code to a fixed English sentence by binary search over a constant table held in
// ascending code order. The order is checked while compiling, so the lookup relies on it at run
// time without testing it. Nothing here changes after the build, so calls need no lock and no
// set-up.
struct nt_status_entry {
  // The search key. DWORD is unsigned, so the codes that start with hex C sort after those that
  // start with hex 8.
  DWORD status;
  // Points to a string literal, so a caller may keep the pointer for the whole run and must not
  // free it.
  const char* text;
};

// Sorted by code for the search below.
constexpr nt_status_entry nt_status_texts[] = {
    {STATUS_GUARD_PAGE_VIOLATION, "A guard page of the stack or of a memory block was touched."},
    {STATUS_DATATYPE_MISALIGNMENT, "A value was read or written at an address not aligned for its type."},
    {STATUS_BREAKPOINT, "A breakpoint was reached."},
    {STATUS_SINGLE_STEP, "One instruction was stepped."},
    {STATUS_ACCESS_VIOLATION, "The program used memory at an address it may not use that way."},
    {STATUS_IN_PAGE_ERROR, "A page of memory could not be brought in from its file or device."},
    {STATUS_INVALID_HANDLE, "A handle that is not open was used."},
    {STATUS_INVALID_PARAMETER, "A call was given a parameter it cannot take."},
    {STATUS_NO_MEMORY, "There is not enough memory for the request."},
    {STATUS_ILLEGAL_INSTRUCTION, "The processor was given an instruction it does not know."},
    {STATUS_ACCESS_DENIED, "The caller is not allowed to access the object in the way it asked."},
    {STATUS_NONCONTINUABLE_EXCEPTION, "An exception that cannot be continued from was continued from."},
    {STATUS_INVALID_DISPOSITION, "An exception handler answered with a disposition that is not valid."},
    {STATUS_OBJECT_NAME_NOT_FOUND, "No object has the name given."},
    {STATUS_OBJECT_NAME_COLLISION, "An object with the name given exists already."},
    {STATUS_OBJECT_PATH_NOT_FOUND, "A folder on the path given does not exist."},
    {STATUS_SHARING_VIOLATION, "The file is open elsewhere in a way that does not allow this access."},
    {STATUS_ARRAY_BOUNDS_EXCEEDED, "An index beyond the bounds of an array was used."},
    {STATUS_FLOAT_DENORMAL_OPERAND, "A floating-point operation was given a denormal operand."},
    {STATUS_FLOAT_DIVIDE_BY_ZERO, "A floating-point value was divided by zero."},
    {STATUS_FLOAT_INEXACT_RESULT, "The result of a floating-point operation cannot be represented exactly."},
    {STATUS_FLOAT_INVALID_OPERATION, "A floating-point operation that is not valid was attempted."},
    {STATUS_FLOAT_OVERFLOW, "A floating-point result is too large for its type."},
    {STATUS_FLOAT_STACK_CHECK, "The floating-point register stack overflowed or underflowed."},
    {STATUS_FLOAT_UNDERFLOW, "A floating-point result is too small for its type."},
    {STATUS_INTEGER_DIVIDE_BY_ZERO, "An integer was divided by zero."},
    {STATUS_INTEGER_OVERFLOW, "An integer result is too large for its type."},
    {STATUS_PRIVILEGED_INSTRUCTION, "An instruction the program may not run was attempted."},
    {STATUS_STACK_OVERFLOW, "The thread has used up its stack."},
    {STATUS_DLL_NOT_FOUND, "A library the program needs could not be found."},
    {STATUS_ENTRYPOINT_NOT_FOUND, "A library does not have an entry point the program needs."},
    {STATUS_CONTROL_C_EXIT, "The program was ended by Ctrl+C."},
    {STATUS_STACK_BUFFER_OVERRUN, "A buffer on the stack was overrun; the program cannot safely continue."},
};

// A new entry put in the wrong place stops the build here; without this check the binary search
// could miss entries that are in the table. Two entries with the same code would still pass, and
// the search would then find the first of them.
static_assert(std::is_sorted(std::begin(nt_status_texts), std::end(nt_status_texts),
                             [](const nt_status_entry& a, const nt_status_entry& b) { return a.status < b.status; }));

}  // namespace

namespace platform {

// Gives nullptr for a code that is not in the table, so the caller has to test the result before
// printing it.
const char* nt_status_text(DWORD status) {
  // Finds the first entry whose code is not below the one asked for, which need not be equal to
  // it.
  const auto* found = std::lower_bound(std::begin(nt_status_texts), std::end(nt_status_texts), status,
                                       [](const nt_status_entry& e, DWORD code) { return e.status < code; });
  // The end test has to come first, because a code above the last entry leaves found one past the
  // table. A code that falls between two entries lands on the higher one and is turned away by the
  // comparison.
  return found != std::end(nt_status_texts) && found->status == status ? found->text : nullptr;
}

}  // namespace platform
