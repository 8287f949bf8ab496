/*
 * Chooses and paints the built-in picture of an agent. builtin_agent_picture only decides: it
 * compares the id with fixed tables and returns a kind, a coloured SVG or a letter, and whether a
 * plate lies behind. builtin_agent_icon reduces the agent to its base id, asks for that decision
 * and paints it, going through the shared render cache for SVGs. An id that matches no table keeps
 * the default kind, the robot.
 */
#include "desktop/agent_icons/agent_logo.h"

#include "core/links/agents/agent_copies.h"
#include "desktop/kit/desktop_assets.h"
#include "desktop/kit/kit_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <type_traits>

namespace mirvane::desktop {

// Generated at build time from the vendored marks.
const std::map<std::string, std::string>& agent_logo_files();

namespace {

constexpr std::string_view kLightText = "#18181b";
constexpr std::string_view kDarkText = "#f4f4f5";
const QColor kPlate(36, 37, 40);
static_assert(std::is_trivially_destructible_v<QColor>);  // held in statics: no destructor runs at exit

struct Mark {
  std::string_view id;
  std::string_view file;
  // The mark's colour; empty: the theme's text colour.
  std::string_view colour;
};

// The agents whose makers' marks the icon set has.
constexpr std::array<Mark, 6> kMarks{{
    {"claude", "claude", "#D97757"},
    {"gemini", "googlegemini", "#8E75B2"},
    {"kimi", "kimi", ""},
    {"pi", "pi", ""},
    {"cursor", "cursor", ""},
    {"opencode", "opencode", ""},
}};

// The other agents we know, by the first letter of their names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kLetters{{
    {"codex", "C"},
    {"droid", "D"},
    {"zari", "Z"},
    {"hermes", "H"},
    {"kilocode", "K"},
    {"omp", "O"},
    {"openclaw", "O"},
    {"kiro", "K"},
}};

// Read for marks only; lettermarks set their plate themselves, so "zari", "droid" and "kilocode"
// get one either way.
constexpr std::array<std::string_view, 5> kPlateIds{"zari", "droid", "cursor", "kilocode", "opencode"};

bool on_plate(std::string_view base) {
  return std::find(kPlateIds.begin(), kPlateIds.end(), base) != kPlateIds.end();
}

// The SVG with `fill` set on its root element.
std::string filled(std::string_view svg, std::string_view fill) {
  // The attribute goes right after "<svg ", so `<svg viewBox=...>` becomes `<svg fill="#D97757"
  // viewBox=...>`. The trailing space is part of the match; a text without it comes back
  // unchanged.
  const size_t at = svg.find("<svg ");
  if (at == std::string_view::npos) return std::string(svg);
  std::string out(svg.substr(0, at + 5));
  out.append("fill=\"").append(fill).append("\" ");
  out.append(svg.substr(at + 5));
  return out;
}

QImage render(SvgRenderCache& renders, const std::string& svg, int device_px) {
  SharedSvgImage image = make_svg_image(svg);
  return renders.get(*image, QSize(device_px, device_px));
}

}  // namespace

// The id must match a table entry exactly. File names come from the table and not from the id, so
// "../claude" finds nothing and stays a robot.
AgentPicture builtin_agent_picture(std::string_view base, bool dark) {
  AgentPicture out;
  const std::string_view text = dark ? kDarkText : kLightText;
  if (base == "zari_bot") {
    // When the kit has no such glyph, the result stays the default robot.
    if (auto svg = kit_icon_svg("bot", text)) {
      out.kind = AgentPictureKind::Mark;
      out.svg = std::move(*svg);
    }
    return out;
  }
  for (const Mark& m : kMarks) {
    if (m.id != base) continue;
    const auto& files = agent_logo_files();
    const auto it = files.find("icons/" + std::string(m.file) + ".svg");
    // A mark whose file is absent leaves the loop; as no marked id is also in the letter table, it
    // ends as the robot.
    if (it == files.end()) break;
    out.kind = AgentPictureKind::Mark;
    out.plate = on_plate(base);
    // On the dark plate a mark is drawn light.
    const std::string_view colour = out.plate ? kDarkText : m.colour.empty() ? text : m.colour;
    out.svg = filled(it->second, colour);
    return out;
  }
  for (const auto& [id, letter] : kLetters) {
    if (id != base) continue;
    out.kind = AgentPictureKind::Lettermark;
    out.letter = std::string(letter);
    out.plate = true;
    return out;
  }
  // Antigravity, the last agent of the link table, has no mark either.
  if (base == "antigravity") {
    out.kind = AgentPictureKind::Lettermark;
    out.letter = "A";
    out.plate = true;
  }
  return out;
}

QPixmap builtin_agent_icon(SvgRenderCache& renders, std::string_view agent, int px, bool dark, qreal dpr,
                           const QColor& muted) {
  px = std::max(px, 1);
  const AgentPicture picture = builtin_agent_picture(core::agent_base_name(agent), dark);
  // The robot is drawn by the kit, which takes the muted colour directly; the other kinds share
  // the painter below.
  if (picture.kind == AgentPictureKind::Robot) return kit_icon_pixmap(renders, "bot", muted, px, dpr);
  // The pixmap has device pixels, but once its ratio is set the painter works in logical ones, so
  // the box below is px wide at every dpr.
  QPixmap pm(QSize(px, px) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, px, px);
  QRectF inner = box;
  if (picture.plate) {
    QPainterPath plate;
    plate.addRoundedRect(box, 0.22 * px, 0.22 * px);
    p.fillPath(plate, kPlate);
    // At px 32 the picture is 23.04 wide and starts 4.48 from each edge.
    const qreal side = 0.72 * px;
    inner = QRectF((px - side) / 2, (px - side) / 2, side, side);
  }
  if (picture.kind == AgentPictureKind::Lettermark) {
    QFont font;
    // At px 32 the letter is 23.04 * 0.8 = 18.43, rounded to 18 pixels; the lower bound of 1 keeps
    // the size valid for tiny icons.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(inner.height() * 0.8))));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(QColor(QString::fromLatin1(kDarkText.data(), static_cast<qsizetype>(kDarkText.size()))));
    p.drawText(inner, Qt::AlignCenter, QString::fromStdString(picture.letter));
    return pm;
  }
  // Rendered at device size to stay sharp: 23.04 at dpr 2 is 46.08, so 47 pixels.
  const int device_px = static_cast<int>(std::ceil(inner.width() * dpr));
  QImage image = render(renders, picture.svg, device_px);
  image.setDevicePixelRatio(dpr);
  p.drawImage(inner, image);
  return pm;
}

}  // namespace mirvane::desktop
