// Reads a ULog file with @foxglove/ulog and prints, per topic, its message
// count and every message's fields as JSON (64-bit integers as numbers),
// for the tests that check hud's reading of the same file:
//   node read_ulog.mjs FILE.ulg
import { MessageType, ULog } from '@foxglove/ulog'
import { FileReader } from '@foxglove/ulog/node.js'

const ulog = new ULog(new FileReader(process.argv[2]))
await ulog.open()
const topics = {}
for await (const msg of ulog.readMessages()) {
  if (msg.type !== MessageType.Data) continue
  const name = ulog.subscriptions.get(msg.msgId)?.name ?? `msg ${msg.msgId}`
  const fields = {}
  for (const [k, v] of Object.entries(msg.value)) {
    if (typeof v === 'bigint') fields[k] = Number(v)
    else if (ArrayBuffer.isView(v)) fields[k] = Array.from(v, (x) => Number(x))
    else fields[k] = v
  }
  ;(topics[name] ??= []).push(fields)
}
console.log(JSON.stringify(topics))
