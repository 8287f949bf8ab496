/*
 * Turns a chart, map or widget card into one HTML text, and reads back the JSON messages the page
 * posts. For charts and maps the card is written as a JavaScript literal in front of a fixed
 * script, which does the drawing in the browser. Both go through framed_page, as do widget
 * fragments, while a widget that is a whole document only has the theme and the bridge inserted.
 * The names in the bridge script, the tags in BridgeMessage and the record layouts form one
 * protocol and have to change together.
 */
#include "core/model/ui_cards/card_page.h"

#include "base/ascii.h"
#include "core/model/ui_cards/card_markup.h"
#include "core/model/white_space.h"

namespace mirvane::core {

namespace codec = ui_codec;

namespace {

// Both theme blocks define the same variable names, because the styles and the scripts' css()
// lookups use them without knowing the theme. With a name missing from one block, css() would
// return an empty string in that theme.
constexpr std::string_view kDarkVars =
    ":root{--bg:#111317;--surface:#1a1d24;--border:#2b303c;--fg:#f3f4f6;--muted:#9aa3b5;"
    "--primary:#3b82f6;--success:#10b981;--warning:#f59e0b;--danger:#ef4444;color-scheme:dark;}";
constexpr std::string_view kLightVars =
    ":root{--bg:#f8fafc;--surface:#ffffff;--border:#e2e8f0;--fg:#0f172a;--muted:#64748b;"
    "--primary:#2563eb;--success:#059669;--warning:#d97706;--danger:#dc2626;color-scheme:light;}";

// Goes only into pages built by framed_page; a widget that is a whole document does not get these
// rules.
constexpr std::string_view kBaseStyle =
    "*{box-sizing:border-box;}"
    "html,body{margin:0;padding:0;background:var(--bg);color:var(--fg);"
    "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,sans-serif;font-size:14px;"
    "line-height:1.5;}"
    ".wrap{padding:18px 20px;max-width:960px;margin:0 auto;}"
    "h1{margin:0 0 4px;font-size:16px;font-weight:600;}"
    ".sub{margin:0 0 14px;color:var(--muted);font-size:13px;}"
    ".card{background:var(--surface);border:1px solid var(--border);border-radius:12px;"
    "padding:16px;}"
    "button{background:var(--primary);color:#fff;border:none;border-radius:8px;padding:7px 12px;"
    "font-size:13px;font-weight:500;cursor:pointer;}"
    "button.secondary{background:transparent;color:var(--fg);border:1px solid var(--border);}"
    "button:hover{opacity:0.9;}";

// Each call posts one JSON text. Without window.ipc, as in a plain browser, post returns quietly,
// so the page itself still works. submit passes a string through unchanged and writes other values
// as JSON indented by two spaces: {a: 1} becomes a payload of three lines. copy and openUrl turn
// their argument into a string, because the decoder refuses a number where it wants text.
constexpr std::string_view kBridge =
    "(function(){function post(m){var i=window.ipc;"
    "if(!i||typeof i.postMessage!==\"function\")return;i.postMessage(JSON.stringify(m));}"
    "window.mirvane={"
    "submit:function(p){post({type:\"submit\",payload:typeof p===\"string\"?p:"
    "JSON.stringify(p,null,2)});},"
    "copy:function(t){post({type:\"copy\",text:String(t)});},"
    "openUrl:function(u){post({type:\"open_url\",url:String(u)});}};})();";

// #chartBox is positioned so that the script can place #tip by offsets from the box's corner.
// pointer-events:none keeps the tip from taking the mouse away from the shape below it, which
// would fire mouseleave and hide the tip again.
constexpr std::string_view kChartStyle =
    ".legend{display:flex;flex-wrap:wrap;gap:8px;margin-bottom:12px;}"
    ".leg-btn{display:inline-flex;align-items:center;gap:6px;padding:4px 10px;border-radius:999px;"
    "border:1px solid var(--border);background:var(--bg);color:var(--fg);font-size:12px;"
    "cursor:pointer;}"
    ".leg-btn.off{opacity:0.4;text-decoration:line-through;}"
    ".dot{width:9px;height:9px;border-radius:50%;display:inline-block;}"
    "#chartBox{position:relative;width:100%;}"
    "#tip{position:absolute;pointer-events:none;display:none;background:var(--surface);"
    "border:1px solid var(--border);border-radius:8px;padding:8px 10px;font-size:12px;"
    "box-shadow:0 8px 24px rgba(0,0,0,0.18);z-index:10;}";

// The viewBox must agree with W=760 and H=320 in the script, and with the pie's centre at 380,
// 160. The browser scales the picture to the page width, so the script never measures it. The
// legend and the tip start empty and are filled by the script.
constexpr std::string_view kChartMarkup =
    "<div class=\"card\"><div class=\"legend\" id=\"legend\"></div><div id=\"chartBox\">"
    "<svg id=\"chart\" width=\"100%\" viewBox=\"0 0 760 320\"></svg><div id=\"tip\"></div>"
    "</div></div>";

// Runs after `var D=<data>;`.
constexpr std::string_view kChartScript = R"JS(
var PAL=["#3b82f6","#10b981","#f59e0b","#ef4444","#8b5cf6","#06b6d4","#ec4899","#84cc16"];
var hidden=new Set();
var W=760,H=320,PL=56,PR=22,PT=20,PB=38,PW=W-PL-PR,PH=H-PT-PB;
var NS="http://www.w3.org/2000/svg";
var svg=document.getElementById("chart"),legend=document.getElementById("legend");
var box=document.getElementById("chartBox"),tip=document.getElementById("tip");
function css(n){return getComputedStyle(document.documentElement).getPropertyValue(n).trim();}
function num(x){return typeof x==="number"&&isFinite(x);}
function scol(s,i){return typeof s.color==="string"&&s.color.charAt(0)==="#"?s.color:PAL[i%8];}
function lab(i){var l=D.labels[i];return typeof l==="string"?l:"#"+(i+1);}
function el(n,a){var e=document.createElementNS(NS,n);for(var k in a)e.setAttribute(k,a[k]);svg.appendChild(e);return e;}
function withTip(e,t){
e.addEventListener("mouseenter",function(){tip.textContent=t;tip.style.display="block";});
e.addEventListener("mousemove",function(ev){var r=box.getBoundingClientRect();
tip.style.left=Math.min(r.width-180,ev.clientX-r.left+12)+"px";
tip.style.top=Math.max(4,ev.clientY-r.top-32)+"px";});
e.addEventListener("mouseleave",function(){tip.style.display="none";});}
function tick(v){return String(Math.round(v*10)/10);}
function drawLegend(){
legend.textContent="";
var items=D.chart_type==="pie"?D.labels.map(function(l,i){return{name:l,color:PAL[i%8]};})
:D.series.map(function(s,i){return{name:s.name,color:scol(s,i)};});
items.forEach(function(it,i){var b=document.createElement("button");
b.className="leg-btn"+(hidden.has(i)?" off":"");
var d=document.createElement("span");d.className="dot";d.style.background=it.color;
b.appendChild(d);b.appendChild(document.createTextNode(String(it.name)));
b.addEventListener("click",function(){if(hidden.has(i))hidden.delete(i);else hidden.add(i);draw();});
legend.appendChild(b);});}
function drawPie(){
var s=D.series[0];if(!s)return;var surf=css("--surface"),unit=D.unit||"";
var vals=s.values.map(function(v,i){return hidden.has(i)||!num(v)||v<0?0:v;});
var sum=vals.reduce(function(a,b){return a+b;},0);if(sum===0)sum=1;
var cx=380,cy=160,R=115,r=60,a0=-Math.PI/2;
function pt(rad,a){return(cx+rad*Math.cos(a))+" "+(cy+rad*Math.sin(a));}
vals.forEach(function(v,i){if(v===0)return;var sw=v/sum*Math.PI*2,a1=a0+sw,d;
if(v===sum){var m=a0+Math.PI;
d="M "+pt(R,a0)+" A "+R+" "+R+" 0 0 1 "+pt(R,m)+" A "+R+" "+R+" 0 0 1 "+pt(R,a1)+" L "+pt(r,a1)+
" A "+r+" "+r+" 0 0 0 "+pt(r,m)+" A "+r+" "+r+" 0 0 0 "+pt(r,a0)+" Z";}
else{var big=sw>Math.PI?1:0;
d="M "+pt(R,a0)+" A "+R+" "+R+" 0 "+big+" 1 "+pt(R,a1)+" L "+pt(r,a1)+" A "+r+" "+r+" 0 "+big+" 0 "+pt(r,a0)+" Z";}
var p=el("path",{d:d,fill:PAL[i%8],stroke:surf,"stroke-width":2});
withTip(p,lab(i)+": "+v+unit+" ("+(v/sum*100).toFixed(1)+"%)");a0=a1;});}
function drawPlot(){
var grid=css("--border"),muted=css("--muted"),surf=css("--surface"),unit=D.unit||"";
var bar=D.chart_type==="bar",vis=[];
D.series.forEach(function(s,i){if(!hidden.has(i))vis.push({s:s,i:i});});
var n=Math.max(1,D.labels.length);vis.forEach(function(v){n=Math.max(n,v.s.values.length);});
var mn=Infinity,mx=-Infinity;
vis.forEach(function(v){v.s.values.forEach(function(x){if(num(x)){mn=Math.min(mn,x);mx=Math.max(mx,x);}});});
if(mn===Infinity){mn=0;mx=1;}if(bar&&mn>0)mn=0;if(Math.abs(mx-mn)<1e-9)mx=mn+1;
function Y(v){return PT+PH*(1-(v-mn)/(mx-mn));}
function X(i){return n===1?PL+PW/2:PL+PW*i/(n-1);}
for(var k=0;k<=4;k++){var y=PT+PH*k/4;
el("line",{x1:PL,y1:y,x2:PL+PW,y2:y,stroke:grid,"stroke-width":1});
el("text",{x:48,y:y+4,"text-anchor":"end","font-size":11,fill:muted}).textContent=tick(mn+(mx-mn)*(1-k/4))+unit;}
if(bar){var g=PW/n,inner=g*0.72,b=Math.max(4,inner/Math.max(1,vis.length));
var base=Y(Math.min(Math.max(0,mn),mx));
vis.forEach(function(v,a){var col=scol(v.s,v.i);v.s.values.forEach(function(x,i){if(!num(x))return;var y=Y(x);
var e=el("rect",{x:PL+i*g+(g-inner)/2+a*b,y:Math.min(y,base),width:Math.max(2,b-2),
height:Math.max(2,Math.abs(base-y)),rx:3,fill:col,opacity:0.9});
withTip(e,String(v.s.name)+" ("+lab(i)+"): "+x+unit);});});}
else{vis.forEach(function(v){var col=scol(v.s,v.i),pts=[];
v.s.values.forEach(function(x,i){if(num(x))pts.push({x:X(i),y:Y(x),v:x,i:i});});if(!pts.length)return;
var list=pts.map(function(p){return p.x+","+p.y;}).join(" ");
if(D.chart_type==="area"&&pts.length>=2)el("polygon",{points:pts[0].x+","+(PT+PH)+" "+list+" "+pts[pts.length-1].x+","+(PT+PH),fill:col,opacity:0.16});
el("polyline",{points:list,fill:"none",stroke:col,"stroke-width":2.5,"stroke-linecap":"round","stroke-linejoin":"round"});
pts.forEach(function(p){var c=el("circle",{cx:p.x,cy:p.y,r:4.5,fill:col,stroke:surf,"stroke-width":1.6});
withTip(c,String(v.s.name)+" ("+lab(p.i)+"): "+p.v+unit);});});}
var step=Math.max(1,Math.ceil(n/10));
D.labels.forEach(function(l,i){if(i%step!==0&&i!==n-1)return;
el("text",{x:bar?PL+(i+0.5)*PW/n:X(i),y:308,"text-anchor":"middle","font-size":11,fill:muted}).textContent=String(l);});}
function draw(){while(svg.firstChild)svg.removeChild(svg.firstChild);drawLegend();
if(D.chart_type==="pie")drawPie();else drawPlot();}
draw();
)JS";

// The m-row, m-title and m-sub rules style the marker rows that the script creates, so those class
// names appear in both places.
constexpr std::string_view kMapStyle =
    "#mapCanvas{display:block;width:100%;height:360px;border-radius:10px;"
    "border:1px solid var(--border);background:var(--surface);cursor:grab;}"
    "#mapCanvas:active{cursor:grabbing;}"
    ".bar{display:flex;align-items:center;justify-content:space-between;gap:8px;"
    "margin-bottom:10px;}"
    ".markers{margin-top:12px;display:grid;gap:8px;}"
    ".m-row{display:flex;align-items:center;justify-content:space-between;gap:10px;"
    "padding:10px 12px;border:1px solid var(--border);border-radius:10px;"
    "background:var(--surface);}"
    ".m-title{font-weight:600;}"
    ".m-sub{font-size:12px;color:var(--muted);}";

// The script looks these ids up as it starts and attaches listeners at once; a renamed button
// would stop it there, before the first draw. It takes the drawing size from the canvas
// attributes, 880 by 360, not from the style.
constexpr std::string_view kMapMarkup =
    "<div class=\"bar\"><span class=\"m-sub\" id=\"status\">Interactive map \xC2\xB7 drag to pan, "
    "scroll to zoom</span><div><button class=\"secondary\" id=\"zoomIn\">+</button> "
    "<button class=\"secondary\" id=\"zoomOut\">\xE2\x88\x92</button> "
    "<button class=\"secondary\" id=\"reset\">Reset</button></div></div>"
    "<canvas id=\"mapCanvas\" width=\"880\" height=\"360\"></canvas>"
    "<div class=\"markers\" id=\"markers\"></div>";

// Runs after `var D=<data>,TILES=<tile server>;`.
constexpr std::string_view kMapScript = R"JS(
var PAL=["#3b82f6","#10b981","#f59e0b","#ef4444","#8b5cf6","#06b6d4"];
var cv=document.getElementById("mapCanvas"),ctx=cv.getContext("2d");
function css(n){return getComputedStyle(document.documentElement).getPropertyValue(n).trim();}
var all=[];D.markers.forEach(function(m){all.push([m.lat,m.lng]);});
D.routes.forEach(function(r){r.forEach(function(p){all.push(p);});});
var start;
if(D.center)start=[D.center[0],D.center[1]];
else if(all.length){var la=0,lo=0;all.forEach(function(p){la+=p[0];lo+=p[1];});start=[la/all.length,lo/all.length];}
else start=[39.9042,116.4074];
var startZoom=D.zoom?D.zoom:12;
var lat=start[0],lng=start[1],zoom=startZoom,tiles={};
function world(la,lo,z){var s=Math.pow(2,z)*256,f=la*Math.PI/180;
return[(lo+180)/360*s,(1-Math.log(Math.tan(f)+1/Math.cos(f))/Math.PI)/2*s];}
function label(m){return m.label?m.label:"Location";}
function colour(m,i){return typeof m.color==="string"&&m.color.charAt(0)==="#"?m.color:PAL[i%6];}
function draw(){
var Wd=cv.width,Ht=cv.height;ctx.fillStyle=css("--surface");ctx.fillRect(0,0,Wd,Ht);
var tz=Math.min(18,Math.max(1,Math.round(zoom))),ts=256*Math.pow(2,zoom-tz),count=Math.pow(2,tz);
var c=world(lat,lng,zoom),left=c[0]-Wd/2,top=c[1]-Ht/2;
function screen(p){var w=world(p[0],p[1],zoom);return[w[0]-left,w[1]-top];}
ctx.strokeStyle=css("--border");ctx.lineWidth=1;
for(var ty=Math.floor(top/ts);ty*ts<top+Ht;ty++){if(ty<0||ty>=count)continue;
for(var tx=Math.floor(left/ts);tx*ts<left+Wd;tx++){var wx=((tx%count)+count)%count;
var sx=tx*ts-left,sy=ty*ts-top,key=tz+"/"+wx+"/"+ty,img=tiles[key];
if(!img){img=new Image();img.crossOrigin="anonymous";img.onload=draw;img.src=TILES+"/"+key+".png";tiles[key]=img;}
if(img.complete&&img.naturalWidth)ctx.drawImage(img,sx,sy,ts,ts);
ctx.strokeRect(sx,sy,ts,ts);}}
ctx.strokeStyle="#3b82f6";ctx.lineWidth=3.5;
D.routes.forEach(function(r){if(r.length<2)return;ctx.beginPath();
r.forEach(function(p,i){var s=screen(p);if(i)ctx.lineTo(s[0],s[1]);else ctx.moveTo(s[0],s[1]);});ctx.stroke();});
D.markers.forEach(function(m,i){var s=screen([m.lat,m.lng]);ctx.beginPath();ctx.arc(s[0],s[1],12,0,Math.PI*2);
ctx.fillStyle=colour(m,i);ctx.fill();ctx.lineWidth=2;ctx.strokeStyle="#ffffff";ctx.stroke();
ctx.fillStyle="#ffffff";ctx.font="bold 11px sans-serif";ctx.textAlign="center";ctx.fillText(String(i+1),s[0],s[1]+4);});}
function setZoom(z){zoom=Math.min(18,Math.max(2,z));draw();}
var drag=null;
cv.addEventListener("mousedown",function(e){drag=[e.clientX,e.clientY];});
window.addEventListener("mouseup",function(){drag=null;});
window.addEventListener("mousemove",function(e){if(!drag)return;var dx=e.clientX-drag[0],dy=e.clientY-drag[1];
drag=[e.clientX,e.clientY];var s=360/(Math.pow(2,zoom)*256);lng-=dx*s;
lat=Math.min(85,Math.max(-85,lat+dy*s*Math.cos(lat*Math.PI/180)));draw();});
cv.addEventListener("wheel",function(e){e.preventDefault();setZoom(zoom+(e.deltaY<0?1:-1));},{passive:false});
document.getElementById("zoomIn").addEventListener("click",function(){setZoom(zoom+1);});
document.getElementById("zoomOut").addEventListener("click",function(){setZoom(zoom-1);});
document.getElementById("reset").addEventListener("click",function(){lat=start[0];lng=start[1];zoom=startZoom;draw();});
var list=document.getElementById("markers");
D.markers.forEach(function(m,i){var row=document.createElement("div");row.className="m-row";
var text=document.createElement("div"),t=document.createElement("div"),s=document.createElement("div");
t.className="m-title";t.textContent=(i+1)+". "+label(m);s.className="m-sub";
s.textContent=(m.description?m.description+" \u00b7 ":"")+m.lat.toFixed(5)+", "+m.lng.toFixed(5);
text.appendChild(t);text.appendChild(s);row.appendChild(text);
var acts=document.createElement("div"),f=document.createElement("button"),u=document.createElement("button");
f.className="secondary";f.textContent="Focus";
f.addEventListener("click",function(){lat=m.lat;lng=m.lng;zoom=Math.max(zoom,14);draw();});
u.textContent="Use in chat";
u.addEventListener("click",function(){window.mirvane.submit("Selected location: "+label(m)+" ("+m.lat.toFixed(5)+", "+m.lng.toFixed(5)+")");});
acts.appendChild(f);acts.appendChild(document.createTextNode(" "));acts.appendChild(u);row.appendChild(acts);list.appendChild(row);});
draw();
)JS";

// Each search resumes behind the text just inserted, so a replacement is never scanned again.
// `from` must not be empty: an empty needle matches at every position and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The value as a literal to paste into a script. If it cannot be written, "null" stands in, so
// that the statement around it still parses.
template <class T>
std::string page_json(const T& value) {
  auto json = codec::to_json(value);
  return script_safe_json(json.ok() ? std::move(*json) : std::string("null"));
}

// Only the title and subtitle are escaped here. The styles, content and script go in as they are,
// so callers must pass markup that is ready to use and make card data in the script safe first.
std::string framed_page(std::string_view vars, std::string_view own_style, std::string_view title,
                        std::string_view subtitle, std::string_view content,
                        std::string_view script) {
  std::string out = "<!doctype html><html><head><meta charset=\"utf-8\"><style>";
  out.append(vars).append(kBaseStyle).append(own_style);
  // The bridge stands in the head so that window.mirvane exists before scripts in the content run.
  out.append("</style><script>").append(kBridge).append("</script></head><body><div class=\"wrap\">");
  if (!title.empty()) out.append("<h1>").append(escape_markup(title)).append("</h1>");
  if (!subtitle.empty())
    out.append("<p class=\"sub\">").append(escape_markup(subtitle)).append("</p>");
  out.append(content).append("</div>");
  // Placed after the content, because the script looks its elements up immediately and would not
  // find ones that come later.
  if (!script.empty()) out.append("<script>").append(script).append("</script>");
  out.append("</body></html>");
  return out;
}

std::string widget_page(const WidgetCardData& widget, std::string_view vars) {
  const std::string_view trimmed = trim_white_space(widget.html);
  // Used for searching only; the output keeps the card's own letter case. Offsets found here are
  // applied to the trimmed text, which relies on lowering keeping the length.
  const std::string lower = base::ascii_lower(trimmed);
  // No html tag means a fragment, which gets the full frame. It is passed untrimmed, so its outer
  // white space stays in the page.
  if (lower.find("<html") == std::string::npos)
    return framed_page(vars, {}, widget.title, widget.subtitle, widget.html, {});
  std::string insert = "<style>";
  insert.append(vars).append("</style><script>").append(kBridge).append("</script>");
  std::string out(trimmed);
  const size_t head = lower.find("<head>");
  // The search wants a head tag without attributes. A head with attributes, or none, puts the
  // insert in front of the whole document, still ahead of the widget's own scripts.
  if (head == std::string::npos) return insert + out;
  // 6 is the length of the head tag: found at offset 6, as right after a bare html tag, the insert
  // goes in at 12.
  out.insert(head + 6, insert);
  return out;
}

}  // namespace

// In a JavaScript string a backslash before "/" or "!" is dropped, so the script still sees the
// original text, while the HTML parser finds no end tag or comment start. The result is meant for
// a script: "\!" is not a valid escape in strict JSON.
std::string script_safe_json(std::string json) {
  replace_all(json, "</", "<\\/");
  replace_all(json, "<!--", "<\\!--");
  return json;
}

std::optional<std::string> ui_card_html_page(const UiCard& card, bool dark,
                                             const CardPageOptions& options) {
  const std::string_view vars = dark ? kDarkVars : kLightVars;
  if (const auto* chart = card.get<ChartCardData>()) {
    // The function wrapper keeps D and the script's names out of the page's globals. A legend
    // click redraws everything; `hidden` holds label indices for a pie and series indices
    // otherwise. The plot area is 760 - 56 - 22 = 682 by 320 - 20 - 38 = 262 units. For bars with
    // values 1 to 4 the lower bound drops to 0, so the grid labels read 4, 3, 2, 1, 0. If the
    // bounds are equal the range becomes 1, which keeps Y from dividing by zero.
    const std::string script = "(function(){var D=" + page_json(*chart) + ";" +
                               std::string(kChartScript) + "})();";
    return framed_page(vars, kChartStyle, chart->title, chart->subtitle, kChartMarkup, script);
  }
  if (const auto* map = card.get<MapCardData>()) {
    // The tile address is written as JSON too, so a quote in it cannot end the literal. At zoom z
    // the world is 256 * 2^z pixels wide: 2048 at zoom 3, with longitude 0 at 1024. A fractional
    // zoom is rounded to a tile zoom tz and the tiles are scaled by 2^(zoom - tz). Columns wrap
    // modulo 2^tz; rows outside the world are skipped. Without a centre the view starts at the
    // mean of all marker and route points, and a missing or zero zoom becomes 12.
    const std::string script = "(function(){var D=" + page_json(*map) +
                               ",TILES=" + page_json(options.tile_server) + ";" +
                               std::string(kMapScript) + "})();";
    return framed_page(vars, kMapStyle, map->title, map->subtitle, kMapMarkup, script);
  }
  if (const auto* widget = card.get<WidgetCardData>()) return widget_page(*widget, vars);
  return std::nullopt;
}

// Reads the tag first, then the same value as the fields of the record that the tag names. `out`
// changes only on success.
bool BridgeMessage::codec_read(codec::Value& v, BridgeMessage& out, codec::Ctx& ctx) {
  // Saved before split_tag receives the context and put back on every path, so the caller goes on
  // with the flag it had.
  const bool was_buffered = ctx.buffered();
  const int index = codec::split_tag(v, "type", kTags, "internally tagged enum BridgeMessage", ctx);
  bool ok = false;
  // Fills a local record and moves it into the variant only when all its fields were read, so a
  // half-read message never reaches `out`.
  auto read = [&](auto rec) {
    if (!codec::read_fields(v, rec, ctx)) return false;
    out.value = std::move(rec);
    return true;
  };
  // The case numbers are positions in kTags, so a new tag belongs at the end or the cases must be
  // renumbered. Any other index leaves `ok` false.
  switch (index) {
    case 0: ok = read(BridgeSubmit{}); break;
    case 1: ok = read(BridgeCopy{}); break;
    case 2: ok = read(BridgeOpenUrl{}); break;
    default: break;
  }
  ctx.set_buffered(was_buffered);
  return ok;
}

// The codec calls BridgeMessage::codec_read for the value. Empty text, a second value after the
// first, an unknown tag and a field of the wrong type all give an error.
base::Result<BridgeMessage> decode_bridge_message(std::string_view json) {
  return codec::from_json<BridgeMessage>(json);
}

}  // namespace mirvane::core
