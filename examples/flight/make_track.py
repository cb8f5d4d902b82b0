#!/usr/bin/env python3
"""Writes the known track of the example flight logs: a drone that takes off
from a field near Lausanne, climbs ahead, then circles to the right while
still climbing, 60 s at 5 samples a second. Two forms, for the producers of
make_logs.sh: track.csv (gpsbabel's universal CSV) and track.json (the npm
producers' track, tests/flight/make_log.mjs).

  python3 make_track.py      (run by make_logs.sh)
"""
import json
import math

LAT0, LON0, ALT0 = 46.5197, 6.6323, 372.0
START = 1714564800.0          # 2024-05-01T12:00:00Z
A, F = 6378137.0, 1 / 298.257223563
E2 = F * (2 - F)
G = 9.80665


def to_geo(east, north, up):
    """Local metres to latitude and longitude (the ellipsoid's radii of
    curvature at the origin: exact enough over a field)."""
    s = math.sin(math.radians(LAT0))
    m = A * (1 - E2) / (1 - E2 * s * s) ** 1.5
    n = A / math.sqrt(1 - E2 * s * s)
    return (LAT0 + math.degrees(north / m), LON0 + math.degrees(east / (n * math.cos(math.radians(LAT0)))), ALT0 + up)


def track():
    fixes = []
    radius, speed, climb = 60.0, 12.0, 1.0
    omega = speed / radius
    for i in range(0, 301):
        t = i / 5
        if t < 15:              # ahead and up, speeding up
            v = speed * t / 15
            north, east, up = speed * t * t / 30, 0.0, 2.0 * t
            yaw, pitch, roll, ground, rate = 0.0, math.degrees(math.atan2(2.0, max(v, 0.1))), 0.0, v, 2.0
        else:                   # the climbing right turn
            u = t - 15
            north = speed * 15 / 2 + radius * math.sin(omega * u)
            east = radius - radius * math.cos(omega * u)
            up = 30 + climb * u
            yaw = math.degrees(omega * u)
            pitch = math.degrees(math.atan2(climb, speed))
            roll = math.degrees(math.atan(speed * omega / G))
            ground, rate = speed, climb
        lat, lon, alt = to_geo(east, north, up)
        fixes.append({"time": t, "lat": lat, "lon": lon, "alt": alt, "roll": roll, "pitch": pitch, "yaw": yaw,
                      "airspeed": ground + 1.5, "groundspeed": ground, "climb": rate,
                      "throttle": 45 + int(10 * math.sin(t / 5)), "battery": 95 - int(t / 6)})
    return fixes


def main():
    fixes = track()
    with open("track.json", "w") as f:
        json.dump({"start": START, "fixes": fixes}, f)
    with open("track.csv", "w") as f:
        f.write("lat,lon,alt,utc_d,utc_t\n")
        for x in fixes:
            whole = int(x["time"])
            ms = int(round((x["time"] - whole) * 1000))
            f.write("%.9f,%.9f,%.3f,2024/05/01,12:%02d:%02d.%03d\n" % (x["lat"], x["lon"], x["alt"], whole // 60, whole % 60, ms))


main()
