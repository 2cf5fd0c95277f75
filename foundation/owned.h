// Owning pointers that give a record back to its own free function on every path out of a scope.
#pragma once

// Keeps no state; safe anywhere.

#include <cstdlib>
#include <memory>

#include "foundation/profile.h"
#include "foundation/strings.h"

// The deleter of every owning pointer: hands the pointer to release (unique_ptr never passes
// NULL).
template <auto release> struct ReleaseWith {
    template <typename T> void operator()(T *p) const { release(p); }
};

// An owning pointer over a record's free function, for example Owned<RefFile, ref_free>.
template <typename T, auto release> using Owned = std::unique_ptr<T, ReleaseWith<release>>;

// Memory from malloc and the new strings of the library. Our own function, because the address
// of a standard library function may not be taken.
inline void owned_free(void *memory) { free(memory); }
template <typename T> using OwnedMemory = Owned<T, owned_free>;  // T may be an array type
using OwnedString = OwnedMemory<char>;
// The text of an owned string, "" for none.
inline const char *owned_text(const OwnedString &text) { return text ? text.get() : ""; }

// A string buffer together with its text.
inline void owned_strbuf_free(StrBuf *buffer) { strbuf_free(buffer, 1); }
using OwnedStrBuf = Owned<StrBuf, owned_strbuf_free>;

using OwnedProfile = Owned<ProfileFile, profile_free>;
