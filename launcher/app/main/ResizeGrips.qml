import QtQuick
import Velkorand.Launcher

// The transparent grips along the window's edges and corners that resize a window drawing its
// own chrome; each names its edge. Above every other layer, caption buttons included. The side
// strips stop 10 short of each corner; the north-east corner is an L of two strips, clear of
// the close button's corner.
Item {
    id: grips

    ChromeHandle { tag: "North"; x: 10; y: 0; width: grips.width - 20; height: 4 }
    ChromeHandle { tag: "South"; x: 10; y: grips.height - 4; width: grips.width - 20; height: 4 }
    ChromeHandle { tag: "West"; x: 0; y: 10; width: 4; height: grips.height - 20 }
    ChromeHandle { tag: "East"; x: grips.width - 4; y: 10; width: 4; height: grips.height - 20 }
    ChromeHandle { tag: "NorthWest"; x: 0; y: 0; width: 10; height: 10 }
    ChromeHandle { tag: "NorthEast"; x: grips.width - 10; y: 0; width: 10; height: 4 }
    ChromeHandle { tag: "NorthEast"; x: grips.width - 4; y: 0; width: 4; height: 10 }
    ChromeHandle { tag: "SouthWest"; x: 0; y: grips.height - 10; width: 10; height: 10 }
    ChromeHandle { tag: "SouthEast"; x: grips.width - 10; y: grips.height - 10; width: 10; height: 10 }
}
