# Sourced by the comparisons with ffmpeg: sets $chain, a chain of ffmpeg
# filters that draws boxes in the HUD's layout at 1920x1080.
# 29 filters in the HUD's layout at 1920x1080 (the scene's 640x480 times
# 3 x 2.25): 4 outlined boxes, 4 see-through boxes, 4 bars for the lines,
# 8 bars for the 4 crosses, 4 blinking squares, 3 meters growing with time,
# a grid over the radar's scope, a moving bar for the horizon.
chain=""
add() { chain+="${chain:+,}$1"; }
for b in "48:36:336:162" "1572:36:300:135" "48:225:180:90" "1692:225:180:90"; do
  IFS=: read -r x y bw bh <<<"$b"; add "drawbox=x=$x:y=$y:w=$bw:h=$bh:color=0x00ff60:t=3"
done
for b in "48:36:336:162:0.45" "48:922:654:130:0.45" "1572:36:300:135:0.3" "750:990:420:67:0.6"; do
  IFS=: read -r x y bw bh a <<<"$b"; add "drawbox=x=$x:y=$y:w=$bw:h=$bh:color=0x001e0a@$a:t=fill"
done
for l in "660:67:600:3" "960:67:3:27" "828:540:72:3" "1020:540:72:3"; do
  IFS=: read -r x y lw lh <<<"$l"; add "drawbox=x=$x:y=$y:w=$lw:h=$lh:color=0x00ff60:t=fill"
done
for c in "960:540" "360:540" "1560:540" "960:270"; do
  IFS=: read -r x y <<<"$c"
  add "drawbox=x=$((x - 24)):y=$((y - 1)):w=48:h=3:color=0x00ff60:t=fill"
  add "drawbox=x=$((x - 1)):y=$((y - 18)):w=3:h=36:color=0x00ff60:t=fill"
done
for b in "1812:45:10" "1752:45:25" "1692:45:15" "1632:45:30"; do
  IFS=: read -r x y rate <<<"$b"
  add "drawbox=x=$x:y=$y:w=36:h=27:color=0xff2020:t=fill:enable='lt(mod(n\,$((2 * rate)))\,$rate)'"
done
for m in "72:945:0" "72:981:1" "618:1017:2"; do
  IFS=: read -r x y j <<<"$m"
  add "drawbox=x=$x:y=$y:w='240+200*sin(t+$j)':h=13:color=0xffb000:t=fill"
done
add "drawgrid=x=1488:y=756:w=240:h=135:t=1:color=0x00ff40@0.4"
add "drawbox=x=0:y='539+200*sin(t*0.5)':w=1920:h=3:color=white@0.8:t=fill"
