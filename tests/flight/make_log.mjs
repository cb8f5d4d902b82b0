// Makes a flight log with a real producer from a known track, for the tests
// of hud import:
//   node make_log.mjs tlog TRACK.json OUT.tlog [v1|v2|mixed]   node-mavlink frames
//   node make_log.mjs fit TRACK.json OUT.fit                   Garmin's FIT SDK encoder
//   node make_log.mjs ulg TRACK.json OUT.ulg                   a PX4 ULog, written here
//   node make_log.mjs srt TRACK.json OUT.SRT                   DJI subtitle telemetry, written here
// TRACK.json: {"start": UTC seconds, "fixes": [{"time", "lat", "lon", "alt",
// "roll", "pitch", "yaw" (degrees, NED), "airspeed", "groundspeed", "climb",
// "throttle", "battery"}, ...]}.
import * as fs from 'fs'
import { MavLinkProtocolV1, MavLinkProtocolV2, common } from 'node-mavlink'
import { Encoder, Profile } from '@garmin/fitsdk'

const [kind, trackFile, out, variant = 'v2'] = process.argv.slice(2)
const track = JSON.parse(fs.readFileSync(trackFile, 'utf8'))
const rad = Math.PI / 180

function tlog() {
  const chunks = []
  let seq = 0
  const record = (micros, message, version) => {
    const time = Buffer.alloc(8)
    time.writeBigUInt64BE(BigInt(Math.round(micros)))
    const protocol = version === 'v1' ? new MavLinkProtocolV1(1, 1) : new MavLinkProtocolV2(1, 1)
    chunks.push(time, protocol.serialize(message, seq++ & 255))
  }
  track.fixes.forEach((f, i) => {
    const version = variant === 'mixed' ? (i % 2 ? 'v1' : 'v2') : variant
    const micros = (track.start + f.time) * 1e6
    const bootMs = Math.round(f.time * 1000)
    const a = new common.Attitude()
    a.timeBootMs = bootMs
    a.roll = f.roll * rad
    a.pitch = f.pitch * rad
    a.yaw = f.yaw * rad
    record(micros, a, version)
    const g = new common.GlobalPositionInt()
    g.timeBootMs = bootMs
    g.lat = Math.round(f.lat * 1e7)
    g.lon = Math.round(f.lon * 1e7)
    g.alt = Math.round(f.alt * 1000)
    g.relativeAlt = Math.round((f.alt - track.fixes[0].alt) * 1000)
    g.hdg = 65535
    record(micros, g, version)
    const v = new common.VfrHud()
    v.airspeed = f.airspeed
    v.groundspeed = f.groundspeed
    v.alt = f.alt
    v.climb = f.climb
    v.heading = Math.round(((f.yaw % 360) + 360) % 360)
    v.throttle = f.throttle
    record(micros, v, version)
    const s = new common.SysStatus()
    s.voltageBattery = 12600
    s.currentBattery = -1
    s.batteryRemaining = f.battery
    record(micros, s, version)
  })
  fs.writeFileSync(out, Buffer.concat(chunks))
}

function fit() {
  const encoder = new Encoder()
  const semicircles = (deg) => Math.round(deg * 2147483648 / 180)
  const start = new Date(track.start * 1000)
  encoder.onMesg(Profile.MesgNum.FILE_ID, {
    manufacturer: 'development', product: 1, timeCreated: start, type: 'activity',
  })
  encoder.onMesg(Profile.MesgNum.EVENT, { timestamp: start, event: 'timer', eventType: 'start' })
  for (const f of track.fixes) {
    encoder.onMesg(Profile.MesgNum.RECORD, {
      timestamp: new Date((track.start + f.time) * 1000),
      positionLat: semicircles(f.lat),
      positionLong: semicircles(f.lon),
      enhancedAltitude: f.alt,
      enhancedSpeed: f.groundspeed,
    })
  }
  encoder.onMesg(Profile.MesgNum.EVENT, {
    timestamp: new Date((track.start + track.fixes.at(-1).time) * 1000), event: 'timer', eventType: 'stopAll',
  })
  fs.writeFileSync(out, encoder.close())
}

// ULog: the header, then messages of a 3-byte header (size, type) and a
// body; vehicle_attitude's quaternion from the roll, pitch and yaw.
function ulg() {
  const parts = []
  const message = (type, body) => {
    const h = Buffer.alloc(3)
    h.writeUInt16LE(body.length)
    h.write(type, 2, 'latin1')
    parts.push(h, body)
  }
  const header = Buffer.alloc(16)
  Buffer.from([0x55, 0x4c, 0x6f, 0x67, 0x01, 0x12, 0x35, 0x01]).copy(header)
  parts.push(header)
  message('B', Buffer.alloc(40))
  message('F', Buffer.from('vehicle_attitude:uint64_t timestamp;float[4] q;'))
  message('F', Buffer.from('vehicle_global_position:uint64_t timestamp;double lat;double lon;float alt;'))
  message('F', Buffer.from('airspeed:uint64_t timestamp;float indicated_airspeed_m_s;float true_airspeed_m_s;'))
  ;['vehicle_attitude', 'vehicle_global_position', 'airspeed'].forEach((name, id) => {
    const b = Buffer.alloc(3 + name.length)
    b.writeUInt16LE(id, 1)
    b.write(name, 3, 'latin1')
    message('A', b)
  })
  const boot = 30e6
  for (const f of track.fixes) {
    const t = BigInt(Math.round(boot + f.time * 1e6))
    const [r, p, y] = [f.roll * rad / 2, f.pitch * rad / 2, f.yaw * rad / 2]
    const q = [
      Math.cos(r) * Math.cos(p) * Math.cos(y) + Math.sin(r) * Math.sin(p) * Math.sin(y),
      Math.sin(r) * Math.cos(p) * Math.cos(y) - Math.cos(r) * Math.sin(p) * Math.sin(y),
      Math.cos(r) * Math.sin(p) * Math.cos(y) + Math.sin(r) * Math.cos(p) * Math.sin(y),
      Math.cos(r) * Math.cos(p) * Math.sin(y) - Math.sin(r) * Math.sin(p) * Math.cos(y),
    ]
    const a = Buffer.alloc(2 + 8 + 16)
    a.writeUInt16LE(0, 0)
    a.writeBigUInt64LE(t, 2)
    q.forEach((v, i) => a.writeFloatLE(v, 10 + 4 * i))
    message('D', a)
    const g = Buffer.alloc(2 + 8 + 8 + 8 + 4)
    g.writeUInt16LE(1, 0)
    g.writeBigUInt64LE(t, 2)
    g.writeDoubleLE(f.lat, 10)
    g.writeDoubleLE(f.lon, 18)
    g.writeFloatLE(f.alt, 26)
    message('D', g)
    const s = Buffer.alloc(2 + 8 + 8)
    s.writeUInt16LE(2, 0)
    s.writeBigUInt64LE(t, 2)
    s.writeFloatLE(f.airspeed, 10)
    s.writeFloatLE(f.airspeed, 14)
    message('D', s)
  }
  fs.writeFileSync(out, Buffer.concat(parts))
}

// DJI subtitles: a cue per sample, its times the video's.
function srt() {
  const stamp = (s) => {
    const ms = Math.round(s * 1000)
    const p = (n, w) => String(n).padStart(w, '0')
    return `${p(Math.floor(ms / 3600000), 2)}:${p(Math.floor(ms / 60000) % 60, 2)}:${p(Math.floor(ms / 1000) % 60, 2)},${p(ms % 1000, 3)}`
  }
  const cues = track.fixes.map((f, i) => {
    const next = track.fixes[i + 1]?.time ?? f.time + 0.2
    return `${i + 1}\n${stamp(f.time)} --> ${stamp(next)}\n<font size="28">FrameCnt: ${i + 1}, DiffTime: 200ms\n` +
      `[iso : 100] [shutter : 1/500.0] [fnum : 2.8] [latitude: ${f.lat.toFixed(7)}] [longitude: ${f.lon.toFixed(7)}] ` +
      `[rel_alt: ${(f.alt - track.fixes[0].alt).toFixed(3)} abs_alt: ${f.alt.toFixed(3)}] ` +
      `[drone_yaw: ${f.yaw.toFixed(2)} drone_pitch: ${f.pitch.toFixed(2)} drone_roll: ${f.roll.toFixed(2)}] </font>\n`
  })
  fs.writeFileSync(out, cues.join('\n'))
}

if (kind === 'tlog') tlog()
else if (kind === 'fit') fit()
else if (kind === 'ulg') ulg()
else if (kind === 'srt') srt()
else {
  console.error(`make_log.mjs: unknown kind ${kind}; give tlog, fit, ulg or srt`)
  process.exit(2)
}
