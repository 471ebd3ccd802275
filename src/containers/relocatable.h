// Which element types the containers may move with a byte copy instead of a move constructor.
#pragma once

#include <type_traits>

#include "object_model/types.h"

template <class T>
class smart_pointer;

// A type qualifies when its bytes carry no pointer into the object itself: trivially copyable
// types, and the single-handle types named below. Everything else (maps, whose bucket table and
// chains point into the map, and any class with self-pointers) is moved with its move
// constructor, so containers of them survive growth.
template <class T>
struct is_bitwise_relocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};

// A string is one pointer to its shared text block.
template <>
struct is_bitwise_relocatable<string> : std::true_type {};

// An id is plain data: a kind and a body.
template <>
struct is_bitwise_relocatable<id> : std::true_type {};

// A smart pointer is one pointer to the held object.
template <class T>
struct is_bitwise_relocatable<smart_pointer<T>> : std::true_type {};

template <class T>
inline constexpr bool is_bitwise_relocatable_v = is_bitwise_relocatable<T>::value;
