/*
 * Joins two path parts after trimming the slashes where they meet: "/a//" and "/b" give "/a/b",
 * and "/" stays the root.
 */
#include "platform/win/path.h"

CString PathJoin(const CString& folder, const CString& name) {
    if (folder.IsEmpty()) return name;
    std::string f = folder.str();
    std::string n = name.str();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    size_t skip = n.find_first_not_of('/');
    n.erase(0, skip == std::string::npos ? n.size() : skip);
    if (f != "/") f += '/';
    return CString(f + n);
}
