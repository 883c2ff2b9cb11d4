"""Where the clickable widgets of each page and dialog are, in client pixels at layout scale 1.

The rectangles follow from the pages' widget tables: weighted rows and columns whose children
share the length left after the margins in proportion to their weights, edges rounded half up
(the rule of ui/layout_arithmetic). A widget with an aspect ratio is centred in its cell, so the
centre of the cell is the centre of the widget. Tests click these centres with real input.
"""


def _round(v):
    return int(v + 0.5)


def _split(rect, orientation, weights, margins=(0, 0, 0, 0)):
    """Child rectangles (left, top, right, bottom) of a row ("row") or column ("col")."""
    left, top, right, bottom = rect
    ml, mt, mr, mb = margins
    left, top, right, bottom = left + ml, top + mt, right - mr, bottom - mb
    total = sum(weights)
    start, length = (left, right - left) if orientation == "row" else (top, bottom - top)
    out, acc = [], 0
    for w in weights:
        a = start + _round(length * acc / total)
        acc += w
        b = start + _round(length * acc / total)
        out.append((a, top, b, bottom) if orientation == "row" else (left, a, right, b))
    return out


def centre(rect):
    return ((rect[0] + rect[2]) / 2.0, (rect[1] + rect[3]) / 2.0)


def start_page(width=600, height=400):
    """The start page: close, install, agreement check box and link, custom link."""
    root = _split((0, 0, width, height), "col", [4, 3, 42, 6, 16, 10, 6], (20, 24, 20, 24))
    title, _, _, _, buttons, _, agreement = root
    close = _split(title, "row", [27, 1])[1]
    install = _split(buttons, "row", [25, 21, 25])[1]
    row = _split(agreement, "row", [12, 10, 20, 10], (0, 10, 0, 0))
    return {"close": centre(close), "install": centre(install), "agree": centre(row[0]),
            "agreement_link": centre(row[1]), "custom": centre(row[3])}


def custom_page(width=600, height=400):
    """The custom install page: back, folder edit box, browse, experience check box, install."""
    top, content = _split((0, 0, width, height), "col", [4, 88], (20, 24, 20, 0))
    back = _split(top, "row", [5, 23])[0]
    rows = _split(content, "col", [8, 3, 4, 3, 4, 3, 4, 2, 18, 1], (24, 30, 24, 30))
    folder = _split(rows[2], "row", [8, 38, 4])
    options = _split(rows[6], "row", [8, 42])
    install = _split(rows[8], "row", [24, 23, 24])[1]
    return {"back": centre(back), "edit": centre(folder[1]), "browse": centre(folder[2]),
            "experience": (options[1][0] + 10, centre(options[1])[1]), "install": centre(install),
            "blank": (centre(rows[0])[0] + 150, centre(rows[0])[1])}


def progress_page(width=600, height=400):
    banner, _ = _split((0, 0, width, height), "col", [3, 1])
    hide_row, _ = _split(banner, "col", [1, 10], (20, 24, 20, 0))
    hide = _split(hide_row, "row", [5, 1])[1]
    return {"hide": centre(hide)}


def finish_page(width=600, height=400):
    root = _split((0, 0, width, height), "col", [4, 3, 42, 2, 6, 24], (20, 24, 20, 24))
    close = _split(root[0], "row", [27, 1])[1]
    try_button = _split(root[5], "row", [25, 21, 25])[1]
    return {"close": centre(close), "try": centre(try_button)}


def dialog(width=400, height=200):
    """The 400 x 200 boxes (quit warning, try-again, final reminders) and the reinstall reminder
    page: button 1, button 2 and the close button where there is one."""
    title, body = _split((0, 0, width, height), "col", [3, 17])
    close = _split(title, "row", [27, 1], (10, 5, 10, 5))[1]
    _, buttons = _split(body, "col", [5, 2], (24, 16, 24, 16))
    row = _split(buttons, "row", [15, 6, 1, 6])
    return {"button1": centre(row[1]), "button2": centre(row[3]), "close": centre(close)}
