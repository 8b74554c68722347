/* Headless stand-in of the framework's data classes: strings, arrays, exceptions. Names and
 * members follow the framework so that dialog logic reads as written. */
#ifndef MFC_AFX_H
#define MFC_AFX_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ntcompatlib/win_types.h"

typedef const char *LPCTSTR;
typedef const char *LPCSTR;
typedef char *LPTSTR;
typedef char *LPSTR;
typedef char TCHAR;
typedef void *LPVOID;
typedef long long INT_PTR;
typedef uintptr_t DWORD_PTR;

#define _T(text) text
#define AFX_IDS_APP_TITLE 0xE000u

/* A text, std::string inside. */
class CString {
public:
    CString() = default;
    CString(const char *text) : text_(text != nullptr ? text : "") {}
    CString(std::string text) : text_(std::move(text)) {}
    CString(std::string_view text) : text_(text) {}
    CString(char c, int count) : text_(count > 0 ? static_cast<size_t>(count) : 0, c) {}

    operator const char *() const { return text_.c_str(); }
    const char *GetString() const { return text_.c_str(); }
    const std::string &str() const { return text_; }
    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    char GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }

    CString &operator=(const char *text) { text_ = text != nullptr ? text : ""; return *this; }
    CString &operator+=(const CString &other) { text_ += other.text_; return *this; }
    CString &operator+=(const char *text) { text_ += text != nullptr ? text : ""; return *this; }
    CString &operator+=(char c) { text_ += c; return *this; }
    friend CString operator+(const CString &a, const CString &b) { return CString(a.text_ + b.text_); }
    friend CString operator+(const CString &a, const char *b) { return a + CString(b); }
    friend CString operator+(const char *a, const CString &b) { return CString(a) + b; }
    friend bool operator==(const CString &a, const CString &b) { return a.text_ == b.text_; }
    friend bool operator==(const CString &a, const char *b) { return a.text_ == (b != nullptr ? b : ""); }

    int Compare(const char *other) const;
    /* Compares ignoring the case of ASCII letters: <0, 0, >0. */
    int CompareNoCase(const char *other) const;
    int Find(char c, int start = 0) const;
    int Find(const char *text, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int count) const;
    int Replace(char old_char, char new_char);
    CString &MakeUpper();
    CString &MakeLower();
    CString &Trim();

    /* Loads the string resource id through the resource chain (afxwin.h); false, text emptied,
     * when no module has it. */
    bool LoadString(UINT id);
    /* printf-style. */
    void Format(const char *format, ...);
    /* The framework's inserts: "%1" .. "%99" name the arguments by position, each a text
     * unless an insert gives another printf type between exclamation marks ("%2!s!",
     * "%3!d!", "%4!x!"); "%%" is a percent sign, "%n" a line break. Arguments are passed in
     * position order. */
    void FormatMessage(const char *format, ...);
    /* As above with the string resource id as the format (empty when it is absent). */
    void FormatMessage(UINT format_id, ...);
    void FormatMessageV(const char *format, va_list args);

private:
    std::string text_;
};

/* The framework's exceptions, as C++ exceptions of named types. */
class CException : public std::exception {
public:
    const char *what() const noexcept override { return "framework exception"; }
    void Delete() {}
};
class CMemoryException : public CException {
public:
    const char *what() const noexcept override { return "out of memory"; }
};
class CInvalidArgException : public CException {
public:
    const char *what() const noexcept override { return "invalid argument"; }
};
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();

/* An array of T with the framework's members; an index out of range throws
 * CInvalidArgException. */
template <class T>
class CArrayOf {
public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return items_.empty(); }
    void SetSize(INT_PTR size) {
        if (size < 0) AfxThrowInvalidArgException();
        items_.resize(static_cast<size_t>(size));
    }
    const T &GetAt(INT_PTR index) const { return items_[checked(index)]; }
    T &ElementAt(INT_PTR index) { return items_[checked(index)]; }
    void SetAt(INT_PTR index, const T &value) { items_[checked(index)] = value; }
    /* Sets the element, growing the array when index is past its end. */
    void SetAtGrow(INT_PTR index, const T &value) {
        if (index < 0) AfxThrowInvalidArgException();
        if (static_cast<size_t>(index) >= items_.size()) items_.resize(static_cast<size_t>(index) + 1);
        items_[static_cast<size_t>(index)] = value;
    }
    INT_PTR Add(const T &value) {
        items_.push_back(value);
        return GetSize() - 1;
    }
    void InsertAt(INT_PTR index, const T &value) {
        if (index < 0 || index > GetSize()) AfxThrowInvalidArgException();
        items_.insert(items_.begin() + index, value);
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (index < 0 || count < 0 || index + count > GetSize()) AfxThrowInvalidArgException();
        items_.erase(items_.begin() + index, items_.begin() + index + count);
    }
    void RemoveAll() { items_.clear(); }
    const T &operator[](INT_PTR index) const { return GetAt(index); }
    T &operator[](INT_PTR index) { return ElementAt(index); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    size_t checked(INT_PTR index) const {
        if (index < 0 || index >= GetSize()) AfxThrowInvalidArgException();
        return static_cast<size_t>(index);
    }
    std::vector<T> items_;
};

class CStringArray : public CArrayOf<CString> {};
class CByteArray : public CArrayOf<BYTE> {};
class CPtrArray : public CArrayOf<void *> {};
class CObArray : public CArrayOf<void *> {};
/* A pointer array typed by its element; owns nothing. */
template <class Base, class T>
class CTypedPtrArray : public CArrayOf<T> {};

#endif
