#pragma once

// The program's name and the web addresses it shows. The header of the main window and the help texts
// both quote the site address, so it lives here once.

inline constexpr char AppTitle[] = "Trellon";
inline constexpr char TrellonSiteAddress[] = "https://trellon.ru";
// The toolkit the program is built with, credited in the main window's header.
inline constexpr char QtSiteAddress[] = "https://www.qt.io";
