#pragma once
// Tags of the main window's graph lines. The canvas draws snapshots, so the
// legend, picking and the cursor find a line's role by its tag.

namespace pravix::graph_tag {

inline constexpr int none = 0;
inline constexpr int line1 = 1;
inline constexpr int line2 = 2;
inline constexpr int fitline = 3;
inline constexpr int fitline2 = 4;
inline constexpr int exline = 5;
inline constexpr int exline2 = 6;
inline constexpr int compline = 7;
inline constexpr int intline = 8;
inline constexpr int pbandl = 9;
inline constexpr int pbandu = 10;
inline constexpr int fbandl = 11;
inline constexpr int fbandu = 12;
inline constexpr int residline = 13;
inline constexpr int lowline = 14;
inline constexpr int highline = 15;
inline constexpr int lowline2 = 16;
inline constexpr int highline2 = 17;
inline constexpr int xcross = 18;
inline constexpr int ycross = 19;
inline constexpr int twinxcross = 20;
inline constexpr int twinycross = 21;
// Component lines of a multi-peak fit: sub_line_base + their key.
inline constexpr int sub_line_base = 1000;

}  // namespace pravix::graph_tag
