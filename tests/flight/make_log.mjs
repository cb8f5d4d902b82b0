// Makes a flight log with a real producer from a known track, for the tests
// of hud import:
//   node make_log.mjs tlog TRACK.json OUT.tlog [v1|v2|mixed]   node-mavlink frames
//   node make_log.mjs fit TRACK.json OUT.fit                   Garmin's FIT SDK encoder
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

if (kind === 'tlog') tlog()
else if (kind === 'fit') fit()
else {
  console.error(`make_log.mjs: unknown kind ${kind}; give tlog or fit`)
  process.exit(2)
}
