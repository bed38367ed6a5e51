"""Places the game's SVG pictures inside other SVG pictures.

SDL2_image draws no <use> or <image>, so a composed picture carries a copy of every part it shows. Each copy gets
its own gradient ids, so two copies of one part never clash.
"""
import itertools
import os
import re

IMAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")
_copies = itertools.count(1)
_cache = {}


def _read(name):
    if name not in _cache:
        with open(os.path.join(IMAGES, name + ".svg"), encoding="utf-8") as f:
            text = f.read()
        box = re.search(r'viewBox="([-\d. ]+)"', text)
        x0, y0, w, h = (float(v) for v in box.group(1).split())
        body = text[text.index(">", text.index("<svg")) + 1 : text.rindex("</svg>")]
        body = re.sub(r"<!--.*?-->", "", body, flags=re.S)
        _cache[name] = (x0, y0, w, h, body)
    return _cache[name]


def size(name):
    _, _, w, h, _ = _read(name)
    return w, h


def place(name, cx, cy, height=None, width=None, angle=0.0, flip=False, opacity=1.0):
    """The picture `name` centred on (cx, cy), scaled to the given height (or width), keeping its aspect."""
    x0, y0, w, h, body = _read(name)
    n = next(_copies)
    for ident in set(re.findall(r'id="([^"]+)"', body)):
        body = body.replace(f'id="{ident}"', f'id="{ident}-{n}"').replace(f"url(#{ident})", f"url(#{ident}-{n})")
    if height is not None:
        s = height / h
    elif width is not None:
        s = width / w
    else:
        s = 1.0
    sx = -s if flip else s
    transform = (f"translate({cx:.2f} {cy:.2f}) rotate({angle:.2f}) scale({sx:.4f} {s:.4f}) "
                 f"translate({-(x0 + w / 2):.2f} {-(y0 + h / 2):.2f})")
    fade = f' opacity="{opacity:.3f}"' if opacity < 1.0 else ""
    return f'<g transform="{transform}"{fade}>{body}</g>\n'


def document(width, height, body, note):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n<!-- {note} -->\n{body}</svg>\n')


def write(name, width, height, body, note):
    with open(os.path.join(IMAGES, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(document(width, height, body, note))
