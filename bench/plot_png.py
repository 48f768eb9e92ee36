"""A small line plot for the benchmarks' curves: one panel per series, stacked, written as SVG
and rendered to PNG with rsvg-convert (librsvg2-bin, which the build uses for the icons)."""

import subprocess
from pathlib import Path
from xml.sax.saxutils import escape

WIDTH, PANEL, MARGIN = 640, 180, 50


def _panel(top, xs, title, ys):
    low, high = min(ys), max(ys)
    span = (high - low) or 1.0
    x_span = (max(xs) - min(xs)) or 1
    inner_w, inner_h = WIDTH - 2 * MARGIN, PANEL - 40
    points = " ".join(
        f"{MARGIN + (x - min(xs)) / x_span * inner_w:.1f},"
        f"{top + 20 + inner_h - (y - low) / span * inner_h:.1f}" for x, y in zip(xs, ys))
    return (f'<text x="{MARGIN}" y="{top + 14}" font-size="13">{escape(title)}</text>'
            f'<rect x="{MARGIN}" y="{top + 20}" width="{inner_w}" height="{inner_h}" '
            f'fill="none" stroke="#999"/>'
            f'<text x="{MARGIN - 4}" y="{top + 30}" font-size="10" text-anchor="end">'
            f'{high:.1f}</text>'
            f'<text x="{MARGIN - 4}" y="{top + 20 + inner_h}" font-size="10" '
            f'text-anchor="end">{low:.1f}</text>'
            f'<text x="{MARGIN}" y="{top + PANEL - 6}" font-size="10">{min(xs)}</text>'
            f'<text x="{WIDTH - MARGIN}" y="{top + PANEL - 6}" font-size="10" '
            f'text-anchor="end">{max(xs)}</text>'
            f'<polyline points="{points}" fill="none" stroke="#c00" stroke-width="1"/>')


def write_plot(png_path, xs, series):
    """Plots each (title, values) of `series` against `xs`; returns the file written (the SVG
    when no PNG could be rendered)."""
    png_path = Path(png_path)
    svg_path = png_path.with_suffix(".svg")
    if not xs:
        return None
    height = PANEL * len(series) + 10
    body = "".join(_panel(10 + i * PANEL, xs, title, ys) for i, (title, ys) in enumerate(series))
    svg_path.write_text(f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" '
                        f'height="{height}" font-family="sans-serif">'
                        f'<rect width="100%" height="100%" fill="white"/>{body}</svg>')
    try:
        subprocess.run(["rsvg-convert", "-o", str(png_path), str(svg_path)], check=True,
                       capture_output=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return svg_path
    return png_path
