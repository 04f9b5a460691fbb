#!/usr/bin/env python3
"""Erzeugt assets/taverdo.ico aus der Zeichnung des Seitensymbols.

Die Zeichnung ist dieselbe wie die des SVG-Symbols der Seiten (Ansichtsfeld
64 x 64): blaues Quadrat mit runden Ecken, weißes Blatt mit Eselsohr, drei
Textzeilen und ein Haken. Sie wird hier ohne Fremdbibliotheken gerastert:
jedes Pixel wird mit einem Raster von Abtastpunkten überdeckt und der
Mittelwert der getroffenen Farben genommen (Kantenglättung durch
Überabtastung).

Die ICO-Datei enthält 16, 32 und 48 Pixel als 32-Bit-BGRA-Bitmaps (die alle
Windows-Versionen lesen) und 256 Pixel als PNG (wie es Windows seit Vista für
große Symbole erwartet).

Aufruf:
    python3 scripts/icon_erzeugen.py [ZIEL.ico] [--png VORSCHAU.png [GROESSE]]
"""

import math
import os
import struct
import sys
import zlib

GROESSEN = (16, 32, 48, 256)

BLAU = (0x1E, 0x5A, 0xA8)
WEISS = (0xFF, 0xFF, 0xFF)
ESELSOHR = (0xD7, 0xE2, 0xF2)
ZEILE = (0x9D, 0xB8, 0xDD)


# --- Die Zeichnung, in Koordinaten des 64er-Ansichtsfelds -------------------

def im_abgerundeten_quadrat(x, y, x0=1.0, y0=1.0, x1=63.0, y1=63.0, r=12.0):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    # Nur in den Eckquadraten entscheidet der Kreisbogen.
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def im_polygon(x, y, punkte):
    """Gerade-ungerade-Regel, wie SVG sie für einfache Flächen anwendet."""
    drin = False
    n = len(punkte)
    for i in range(n):
        ax, ay = punkte[i]
        bx, by = punkte[(i + 1) % n]
        if (ay > y) != (by > y):
            sx = ax + (y - ay) * (bx - ax) / (by - ay)
            if x < sx:
                drin = not drin
    return drin


def abstand_zur_strecke(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py)


# Die Zeichnung: Blatt, Eselsohr, Textzeilen (y, x von, x bis; Strichbreite 3,
# gerade Enden wie SVGs Vorgabe "butt") und der Haken (Strichbreite 5,5, runde
# Enden und Ecken = Vereinigung zweier Kapseln).
ZEICHNUNG = {
    "blatt": [(15, 8), (39, 8), (49, 18), (49, 56), (15, 56)],
    "ohr": [(39, 8), (39, 18), (49, 18)],
    "zeilen": [(19, 21, 38), (26, 21, 43), (32, 21, 43)],
    "zeilen_breite": 3.0,
    "haken": [(23, 40), (30, 47), (42, 32)],
    "haken_breite": 5.5,
}

# Bei 16 Pixeln ist ein Pixel 4 Einheiten groß: die Textzeilen wären unter
# einem Pixel breit und lägen zwischen zwei Pixelreihen, sie verschwämmen zu
# einem Grauschleier. Dieselbe Zeichnung, auf das Pixelraster gerückt.
ZEICHNUNG_16 = dict(
    ZEICHNUNG,
    blatt=[(16, 8), (40, 8), (48, 16), (48, 56), (16, 56)],
    ohr=[(40, 8), (40, 16), (48, 16)],
    zeilen=[(18, 20, 40), (26, 20, 44), (34, 20, 44)],
    zeilen_breite=4.0,
    haken_breite=7.0,
)


def farbe_bei(x, y, z):
    """Die oberste Farbe am Punkt (x, y) der Zeichnung z oder None (durchsichtig)."""
    if not im_abgerundeten_quadrat(x, y):
        return None
    if 15 <= x <= 49 and 8 <= y <= 56:
        # Der Haken liegt zuoberst.
        h = z["haken_breite"] / 2
        haken = z["haken"]
        for (ax, ay), (bx, by) in zip(haken, haken[1:]):
            if abstand_zur_strecke(x, y, ax, ay, bx, by) <= h:
                return BLAU
        if im_polygon(x, y, z["ohr"]):
            return ESELSOHR
        if im_polygon(x, y, z["blatt"]):
            b = z["zeilen_breite"] / 2
            for zy, zx0, zx1 in z["zeilen"]:
                if zx0 <= x <= zx1 and abs(y - zy) <= b:
                    return ZEILE
            return WEISS
    return BLAU


def rastern(groesse):
    """RGBA-Zeilen (oben zuerst) des Symbols in der Größe, kantengeglättet."""
    # Kleine Größen brauchen feinere Abtastung, damit die Kanten sauber sind.
    n = 16 if groesse <= 48 else 4
    massstab = 64.0 / groesse
    zeichnung = ZEICHNUNG_16 if groesse <= 16 else ZEICHNUNG
    versatz = [(i + 0.5) / n for i in range(n)]
    zeilen = []
    for py in range(groesse):
        zeile = bytearray()
        for px in range(groesse):
            r = g = b = a = 0
            for oy in versatz:
                y = (py + oy) * massstab
                for ox in versatz:
                    x = (px + ox) * massstab
                    f = farbe_bei(x, y, zeichnung)
                    if f is not None:
                        r += f[0]
                        g += f[1]
                        b += f[2]
                        a += 1
            if a == 0:
                zeile += b"\0\0\0\0"
            else:
                # Farbe ungewichtet (nicht vormultipliziert), Deckung als Alpha.
                zeile += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / (n * n))))
        zeilen.append(bytes(zeile))
    return zeilen


# --- Dateiformate ----------------------------------------------------------

def png_daten(zeilen, groesse):
    def block(art, daten):
        return struct.pack(">I", len(daten)) + art + daten + struct.pack(">I", zlib.crc32(art + daten) & 0xFFFFFFFF)

    roh = b"".join(b"\0" + z for z in zeilen)
    kopf = struct.pack(">IIBBBBB", groesse, groesse, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + block(b"IHDR", kopf) + block(b"IDAT", zlib.compress(roh, 9)) + block(b"IEND", b"")


def bmp_daten(zeilen, groesse):
    """Eintrag im ICO-Format: BITMAPINFOHEADER, BGRA von unten nach oben,
    dann die 1-Bit-UND-Maske (gesetzt = durchsichtig)."""
    farbe = bytearray()
    maske = bytearray()
    masken_zeile = ((groesse + 31) // 32) * 4
    for z in reversed(zeilen):
        bits = bytearray(masken_zeile)
        for x in range(groesse):
            r, g, b, a = z[4 * x:4 * x + 4]
            farbe += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        maske += bits
    kopf = struct.pack("<IiiHHIIiiII", 40, groesse, 2 * groesse, 1, 32, 0, len(farbe) + len(maske), 0, 0, 0, 0)
    return kopf + bytes(farbe) + bytes(maske)


def ico_daten(bilder):
    """bilder: Liste (Größe, Daten). Ergibt die ganze ICO-Datei."""
    kopf = struct.pack("<HHH", 0, 1, len(bilder))
    eintraege = b""
    inhalt = b""
    versatz = 6 + 16 * len(bilder)
    for groesse, daten in bilder:
        seite = 0 if groesse >= 256 else groesse
        eintraege += struct.pack("<BBBBHHII", seite, seite, 0, 0, 1, 32, len(daten), versatz + len(inhalt))
        inhalt += daten
    return kopf + eintraege + inhalt


def main(argv):
    hier = os.path.dirname(os.path.abspath(__file__))
    ziel = os.path.join(hier, "..", "assets", "taverdo.ico")
    vorschau = None
    vorschau_groesse = 256
    args = list(argv)
    if "--png" in args:
        i = args.index("--png")
        vorschau = args[i + 1]
        if i + 2 < len(args) and args[i + 2].isdigit():
            vorschau_groesse = int(args[i + 2])
            del args[i + 2]
        del args[i:i + 2]
    if args:
        ziel = args[0]

    bilder = []
    raster = {}
    for g in GROESSEN:
        raster[g] = rastern(g)
        bilder.append((g, png_daten(raster[g], g) if g >= 256 else bmp_daten(raster[g], g)))
    with open(ziel, "wb") as f:
        f.write(ico_daten(bilder))
    print("geschrieben:", os.path.normpath(ziel))

    if vorschau:
        z = raster.get(vorschau_groesse) or rastern(vorschau_groesse)
        with open(vorschau, "wb") as f:
            f.write(png_daten(z, vorschau_groesse))
        print("Vorschau:", vorschau)


if __name__ == "__main__":
    main(sys.argv[1:])
