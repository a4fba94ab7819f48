/*
 * Holds the icons as pairs of a name and SVG-style path text, in two separate lists. Each list is
 * built on the first call of its function and then shared by reference for the rest of the run, so
 * callers copy nothing.
 */
#include "launcher/core/hud/IconData.h"

namespace velkorand::launcher::core::hud {

const std::vector<IconDatum>& IconData::General() {
  // Capitals are absolute coordinates, small letters relative ones. Play runs from (7,4) to
  // (20,12) to (7,20) and closes into a triangle. Full circles, as in Blocked, are two half arcs,
  // because an arc that ends where it starts draws nothing. In Settings, the space before the
  // literal's break matters: without it, -2.6 and 1.6 would join and be read as -2.61 and .6.
  static const std::vector<IconDatum> icons{
      {"Play", "M7 4l13 8-13 8z"},
      {"Logs", "M5 3h10l4 4v14H5z M8 10h8M8 14h8M8 18h5"},
      {"Devices", "M2 5h15v10H2zM6 19h7M9.5 15v4 M17 9h5v12h-5z"},
      {"Legal", "M6 3h12v18H6z M9 10a3 3 0 1 0 6 0a3 3 0 1 0 -6 0 M10 13l-1 5 3-1.5 3 1.5-1-5"},
      {"Settings",
       "M8.8 12a3.2 3.2 0 1 0 6.4 0a3.2 3.2 0 1 0 -6.4 0 M12 2.5l1.6 2.6 3-.6.6 3 2.6 1.6-1.4 2.9 1.4 2.9-2.6 "
       "1.6-.6 3-3-.6L12 21.5l-1.6-2.6-3 .6-.6-3-2.6-1.6L5.6 12 4.2 9.1l2.6-1.6.6-3 3 .6z"},
      {"Channel", "M6 3v18M18 3v18M6 8h12M6 16h12"},
      {"Server", "M3 4h18v7H3zM3 13h18v7H3z M7 7.5h.5M7 16.5h.5"},
      {"Download", "M12 3v12M7 10l5 5 5-5M4 20h16"},
      {"Open", "M14 4h6v6M20 4l-9 9M18 14v6H4V6h6"},
      {"Disk", "M4 6a8 3 0 1 0 16 0a8 3 0 1 0 -16 0 M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"},
      {"Cross", "M6 6l12 12M18 6L6 18"},
      {"Minimise", "M6 12h12"},
      {"Warning", "M12 3l10 18H2z M12 10v5M12 18v.5"},
      {"Verify", "M12 2l8 3v6c0 5-3.5 9-8 11-4.5-2-8-6-8-11V5z"},
      {"Repair", "M14.5 6.5a4 4 0 0 0 5 5L21 13l-8 8-3-3 8-8M14.5 6.5L13 5l-2.5 2.5M3 21l6-6"},
      {"Refresh", "M20 12a8 8 0 1 1-2.3-5.7L20 8.6M20 3v5.6h-5.6"},
      {"Blocked", "M5 12a7 7 0 1 0 14 0a7 7 0 1 0 -14 0 M7 17L17 7"},
      {"Stop", "M8 5v14M16 5v14"},
      {"News", "M3 11l14-6v14L3 13z M17 9h3v6h-3 M6 13l2 6h3l-2-5.5"},
  };
  return icons;
}

const std::vector<IconDatum>& IconData::Account() {
  // Warning appears in the general list too, with the same path, so a change to its shape has to
  // be made in both. Lock shows an open arc: its shackle is one half circle from (8,7) to (16,7).
  static const std::vector<IconDatum> icons{
      {"Person", "M8 8a4 4 0 1 0 8 0a4 4 0 1 0 -8 0 M4 21c1-4.5 4-6.5 8-6.5s7 2 8 6.5"},
      {"SignOut", "M14 4H5v16h9M10 12h11M17 8l4 4-4 4"},
      {"Device", "M7 2h10v20H7z M11 18h2"},
      {"Key", "M3.5 15.5a4 4 0 1 0 8 0a4 4 0 1 0 -8 0 M10.5 12.5L20 3M16 7l3 3M14 9l2 2"},
      {"Clock", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0 M12 7v5l3 2"},
      {"Lock", "M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4"},
      {"Forward", "M4 12h15M13 6l6 6-6 6"},
      {"Back", "M20 12H5M11 6l-6 6 6 6"},
      {"Ticket", "M3 7h18v3a2 2 0 0 0 0 4v3H3v-3a2 2 0 0 0 0-4z M14 7v2M14 11v2M14 15v2"},
      {"Mail", "M3 5h18v14H3z M3 6l9 7 9-7"},
      {"Copy", "M8 8h12v12H8z M16 8V4H4v12h4"},
      {"Save", "M4 4h13l3 3v13H4z M8 4v5h7V4M8 20v-6h8v6"},
      {"History", "M3 12a9 9 0 1 0 3-6.7L3 8M3 3v5h5M12 7v5l3 3"},
      {"Warning", "M12 3l10 18H2z M12 10v5M12 18v.5"},
  };
  return icons;
}

}  // namespace velkorand::launcher::core::hud
