/*
 * Keeps a fixed table of twenty palettes in memory and turns a title into a position in it. The
 * table is built by the first call of all() and handed out by const reference from then on, so
 * both methods work on the same data and callers cannot change it. indexOfTitle() goes through
 * all() itself, which means no setup call is needed and a found index can be used directly on the
 * array that all() returns. The title serves as the key; artist, period, colors and description
 * are not looked at here.
 */
#include "app/paint/painting_palette.h"

// Each row fills the struct by position: title, artist, period, colors, description. The first
// three are all QString, so two swapped strings still compile and only show up as a wrong credit
// or a failed lookup. Colors are 0xAARRGGBB, so 0xFFD4AF37 is alpha 255, red 212, green 175, blue
// 55; without the leading FF the alpha would be 0 and the color fully transparent. A row with
// fewer than twenty colors also compiles, with the rest set to 0, which is transparent too. More
// than twenty colors or rows is a compile error.
const std::array<PaintingPalette, 20>& PaintingPalette::all() {
  // Credits 0 to 18 describe the studio look each palette was drawn for.
  static const std::array<PaintingPalette, 20> palettes{{
      {QStringLiteral("Holy Table Earth"), QStringLiteral("Studio of earth pigments"), QStringLiteral("Renaissance"),
       {0xFF2A1A12, 0xFF3B2418, 0xFF5B3320, 0xFF7A4A2A, 0xFF9D6840, 0xFFC99A6B, 0xFFD8B88A, 0xFFE7D0A4, 0xFFF1E2C2, 0xFF8A2E1B, 0xFFA94426, 0xFFC65A32, 0xFF263D42, 0xFF345C63, 0xFF5F7F7D, 0xFFB89452, 0xFFD4AF37, 0xFFEEE6D0, 0xFF12100E, 0xFF685A47},
       QStringLiteral("Sacred fellowship, earth pigments, robe reds, and holy table light.")},
      {QStringLiteral("Olive Sfumato"), QStringLiteral("Studio of soft glazes"), QStringLiteral("Renaissance"),
       {0xFF1B1712, 0xFF2C241B, 0xFF3F3627, 0xFF544936, 0xFF6B6048, 0xFF83765B, 0xFF9A8A6B, 0xFFB4A17A, 0xFFC9B88F, 0xFFD8CCAA, 0xFF706B4F, 0xFF88906B, 0xFFA8AD86, 0xFF5C4A36, 0xFF7C5F45, 0xFF9B7558, 0xFFC49A75, 0xFFE2C39B, 0xFF221D18, 0xFF4B4232},
       QStringLiteral("Soft mystery, olive shadows, warm skin, and sfumato atmosphere.")},
      {QStringLiteral("Swirling Night Blues"), QStringLiteral("Studio of night skies"), QStringLiteral("Post-Impressionism"),
       {0xFF070B1A, 0xFF0B132B, 0xFF121B3A, 0xFF1C2541, 0xFF243B73, 0xFF274C77, 0xFF2F5D8C, 0xFF3A6EA5, 0xFF457B9D, 0xFF6096BA, 0xFF7EA4B0, 0xFFA3CEF1, 0xFFD7E8BA, 0xFFF4D35E, 0xFFFFD166, 0xFFFFB703, 0xFFEE964B, 0xFF5B3A22, 0xFF2B2017, 0xFFF1FAEE},
       QStringLiteral("Night blues, living stars, celestial yellow, and swirling motion.")},
      {QStringLiteral("Golden Harvest"), QStringLiteral("Studio of harvest fields"), QStringLiteral("Post-Impressionism"),
       {0xFF3B250D, 0xFF5A3812, 0xFF7B4F16, 0xFF9C681D, 0xFFB98121, 0xFFD49A24, 0xFFE5B12E, 0xFFF2C94C, 0xFFFFD966, 0xFFFFE082, 0xFF8A5A22, 0xFFA9742A, 0xFFC28B36, 0xFFE0B84A, 0xFFF1D58A, 0xFF4A3A1C, 0xFF6B5A2E, 0xFFB7A45A, 0xFFEAD7A0, 0xFF21180B},
       QStringLiteral("Golden petals, ochre heat, seed browns, and bright harvest light.")},
      {QStringLiteral("Floating Pond Light"), QStringLiteral("Studio of garden water"), QStringLiteral("Impressionism"),
       {0xFF253B35, 0xFF34584F, 0xFF4D7569, 0xFF6C9481, 0xFF8DB59B, 0xFFAED0B0, 0xFFC7E0C4, 0xFF6B8FA3, 0xFF88AFC2, 0xFFA8C8D8, 0xFFCDE2EA, 0xFF6E5F8F, 0xFF8C79A8, 0xFFB39BC8, 0xFFD4BEDF, 0xFFEBC6CF, 0xFFF4D8DD, 0xFFF7E8C9, 0xFF3E4A38, 0xFF182A28},
       QStringLiteral("Soft water, lily greens, violet reflections, and floating light.")},
      {QStringLiteral("Harbor Mist"), QStringLiteral("Studio of harbor mornings"), QStringLiteral("Impressionism"),
       {0xFF2E3C45, 0xFF405865, 0xFF5B7684, 0xFF7894A2, 0xFF9CB5BD, 0xFFC0D0CF, 0xFFD9DDD5, 0xFFE8E2D0, 0xFFF2D6B3, 0xFFF6B06D, 0xFFF0783C, 0xFFD94D2B, 0xFFA43A28, 0xFF6A6F69, 0xFF8C9189, 0xFFB8B8AA, 0xFF24323A, 0xFF162127, 0xFFFFC083, 0xFFFFE0B2},
       QStringLiteral("Harbor mist, pale blues, fog gray, and sunrise orange.")},
      {QStringLiteral("Burning Horizon"), QStringLiteral("Studio of evening skies"), QStringLiteral("Expressionism"),
       {0xFF1C1D24, 0xFF2A2E3A, 0xFF38465A, 0xFF425D72, 0xFF587B8F, 0xFF73331F, 0xFF9E3F22, 0xFFC84C27, 0xFFE15A2C, 0xFFF0782E, 0xFFFF8F3A, 0xFFFFB347, 0xFFE6B45A, 0xFFC89B4E, 0xFF8B6A38, 0xFF5D4630, 0xFFECC9A0, 0xFFF2DEC4, 0xFF111015, 0xFF6B1F1A},
       QStringLiteral("Emotional orange, blood sky, blue-black anxiety, and burning horizon.")},
      {QStringLiteral("Pearl Light"), QStringLiteral("Studio of quiet interiors"), QStringLiteral("Dutch Golden Age"),
       {0xFF050505, 0xFF111111, 0xFF1E1B18, 0xFF332B23, 0xFF5A4630, 0xFF8C6239, 0xFFC28F4D, 0xFFE0B15B, 0xFFF1D27A, 0xFF17394A, 0xFF1E5A70, 0xFF267C92, 0xFF3FA5B7, 0xFFC9B7A2, 0xFFE0CDB8, 0xFFF2E4D3, 0xFFF7F1E8, 0xFFB9BDC0, 0xFFE7E3D8, 0xFF6E4A34},
       QStringLiteral("Pearl light, Dutch blue, gold cloth, shadow black, and soft skin.")},
      {QStringLiteral("Shell Pink Seafoam"), QStringLiteral("Studio of seashore light"), QStringLiteral("Renaissance"),
       {0xFF456B6F, 0xFF6F9CA0, 0xFF9FC4C2, 0xFFCBE0D8, 0xFFE9E6CF, 0xFFF3D8BC, 0xFFEFC2A8, 0xFFDFA187, 0xFFC97D6C, 0xFFA85F58, 0xFFF0C7D1, 0xFFE79BAE, 0xFFB84E66, 0xFF7B6042, 0xFFA98652, 0xFFD6B56D, 0xFFF1DFA8, 0xFF4A5B37, 0xFF78915A, 0xFF201A15},
       QStringLiteral("Sea foam, shell pinks, pale skin, wind, roses, and heavenly softness.")},
      {QStringLiteral("Chapel Fresco"), QStringLiteral("Studio of chapel walls"), QStringLiteral("High Renaissance"),
       {0xFF4B4034, 0xFF675845, 0xFF8B7860, 0xFFB09B7A, 0xFFD0B996, 0xFFE7D1AE, 0xFFF2DEC2, 0xFFD69A7B, 0xFFB46F5E, 0xFF8D4546, 0xFF6A2F3E, 0xFF41543D, 0xFF6D7D56, 0xFF9BA77B, 0xFFC6C29B, 0xFFCAD1C1, 0xFFE3E1D0, 0xFFA35E55, 0xFFCF8375, 0xFF211B17},
       QStringLiteral("Fresco stone, divine flesh, muted green, rose cloth, and chapel light.")},
      {QStringLiteral("Mosaic Gold"), QStringLiteral("Studio of gilded panels"), QStringLiteral("Symbolism"),
       {0xFF0B0907, 0xFF1E160B, 0xFF3A260C, 0xFF65410F, 0xFF8C6418, 0xFFB8860B, 0xFFD4AF37, 0xFFE6C75A, 0xFFF5DD7E, 0xFFFFEDB0, 0xFF6D2F1C, 0xFF9F4A2E, 0xFFC9683D, 0xFF2E4A22, 0xFF557A35, 0xFF86A850, 0xFF3E2F5B, 0xFF7E5AA6, 0xFFEBC7C0, 0xFFF3E4CE},
       QStringLiteral("Sacred gold, mosaic black, floral color, and intimate radiance.")},
      {QStringLiteral("Dream Sand"), QStringLiteral("Studio of desert dreams"), QStringLiteral("Surrealism"),
       {0xFF1F1A16, 0xFF3B2A1F, 0xFF5B3B25, 0xFF805836, 0xFFA9794C, 0xFFC79664, 0xFFE0B57E, 0xFFF0D09C, 0xFFF5E1B8, 0xFF243A47, 0xFF345D70, 0xFF5D8FA7, 0xFF9BBFD0, 0xFFC7DCE4, 0xFF6E6A5A, 0xFF9B927A, 0xFFD8CBA9, 0xFFB65A39, 0xFF8E3A2D, 0xFF080706},
       QStringLiteral("Dream sand, melting time, blue distance, and strange warm silence.")},
      {QStringLiteral("Ash Monochrome"), QStringLiteral("Studio of ash and ink"), QStringLiteral("Modernism"),
       {0xFF000000, 0xFF0E0E0E, 0xFF1C1C1C, 0xFF2B2B2B, 0xFF3A3A3A, 0xFF4A4A4A, 0xFF5C5C5C, 0xFF707070, 0xFF858585, 0xFF9A9A9A, 0xFFB0B0B0, 0xFFC4C4C4, 0xFFD7D7D7, 0xFFE8E8E8, 0xFFF5F5F5, 0xFF24211F, 0xFF3D3834, 0xFF6D6760, 0xFFAAA39A, 0xFFFAFAFA},
       QStringLiteral("Monochrome force, ash gray, fractured black, and war-light contrast.")},
      {QStringLiteral("Farmhouse Browns"), QStringLiteral("Studio of farm country"), QStringLiteral("Regionalism"),
       {0xFF161311, 0xFF2B211A, 0xFF4A3425, 0xFF6E4B32, 0xFF916B46, 0xFFB58D61, 0xFFD7B98A, 0xFFE7D5B0, 0xFFF0E6CF, 0xFF1F3947, 0xFF31596B, 0xFF4F7B8C, 0xFF839EA5, 0xFF4D5A32, 0xFF7D8B4A, 0xFFB3B36D, 0xFFB9B2A1, 0xFFD6D0C2, 0xFF8B3E2F, 0xFFEEECE1},
       QStringLiteral("Farm browns, workwear blue, pale house, and rural Americana.")},
      {QStringLiteral("Civic Shadow Gold"), QStringLiteral("Studio of civic halls"), QStringLiteral("Baroque"),
       {0xFF050403, 0xFF120D08, 0xFF24180C, 0xFF3A250F, 0xFF5A3714, 0xFF7C4E1D, 0xFFA06A29, 0xFFC28A3A, 0xFFDDB45D, 0xFFF1D993, 0xFF5C1F16, 0xFF842B1D, 0xFFB23A25, 0xFFD86A3B, 0xFF2B2C21, 0xFF4B5137, 0xFF747A54, 0xFFB3A16B, 0xFFE8D4A0, 0xFFEEE7D4},
       QStringLiteral("Deep shadow, golden light, red accents, and dramatic civic power.")},
      {QStringLiteral("Marble Hall"), QStringLiteral("Studio of marble courts"), QStringLiteral("High Renaissance"),
       {0xFF2A211B, 0xFF4E3B2D, 0xFF7B6048, 0xFFA88966, 0xFFCBB18A, 0xFFE4D0AA, 0xFFF1E5C8, 0xFFD6D2C5, 0xFFB8B7AD, 0xFF8E9697, 0xFF5E7B93, 0xFF7FA0B7, 0xFFA9C4D3, 0xFF8B2F2D, 0xFFC1503E, 0xFFE08A4F, 0xFF4F6B3A, 0xFF8C9D5F, 0xFFD4AF37, 0xFF11100E},
       QStringLiteral("Marble architecture, philosopher robes, airy blue, and learned harmony.")},
      {QStringLiteral("Tricolor Smoke"), QStringLiteral("Studio of banners and smoke"), QStringLiteral("Romanticism"),
       {0xFF0E0E10, 0xFF222025, 0xFF3D3737, 0xFF5A4A3A, 0xFF806241, 0xFFA47D4F, 0xFFC9A16A, 0xFFE2C58D, 0xFFEFDDB5, 0xFF0E2E54, 0xFF164D83, 0xFF2F77B4, 0xFFE9E4D8, 0xFFC8C1B0, 0xFF8B1E1E, 0xFFC92D2D, 0xFFE4573D, 0xFF6F6A5E, 0xFFB6A98F, 0xFFF4E8CF},
       QStringLiteral("Revolution smoke, tricolor force, flesh, flag, and heroic dust.")},
      {QStringLiteral("Woodblock Sea"), QStringLiteral("Studio of woodblock prints"), QStringLiteral("Ukiyo-e"),
       {0xFF061A40, 0xFF0B2A5B, 0xFF0F3D7A, 0xFF165A9F, 0xFF1E73BE, 0xFF4D9BD8, 0xFF86C5E8, 0xFFC6E7F4, 0xFFF7F1DD, 0xFFE8D9B9, 0xFFC7AE7E, 0xFF9B7A4D, 0xFF5D4A36, 0xFF2C2A26, 0xFF103A57, 0xFF176C89, 0xFFAAC7C8, 0xFFECE4CC, 0xFFFFFFFF, 0xFF010814},
       QStringLiteral("Prussian blue, sea foam, wave shadow, and crisp paper light.")},
      {QStringLiteral("Diner Devu"), QStringLiteral("Studio of city nights"), QStringLiteral("American Modernism"),
       {0xFF050807, 0xFF0E1512, 0xFF17241E, 0xFF23352C, 0xFF314B3C, 0xFF496D54, 0xFF6C8E67, 0xFF91A978, 0xFFC6C77E, 0xFFE9D56D, 0xFFF5E28C, 0xFFFFF0B3, 0xFF5A241D, 0xFF8A3326, 0xFFB84B35, 0xFFD17B52, 0xFF2B3E46, 0xFF4A6570, 0xFF9FB0A2, 0xFFEFE6C8},
       QStringLiteral("Night glass, diner yellow, urban green, red brick, and lonely glow.")},
      {QStringLiteral("Icon Gold"), QStringLiteral("Byzantine Icon"), QStringLiteral("Early Rovodaian"),
       {0xFF050403, 0xFF140F0A, 0xFF2A1B10, 0xFF4A2F18, 0xFF704820, 0xFF9A6B2E, 0xFFC0923B, 0xFFD4AF37, 0xFFE9C85C, 0xFFF5E4A3, 0xFF1B2D3A, 0xFF25485A, 0xFF3A6A78, 0xFF6E8D90, 0xFF6B3D25, 0xFF9E5B38, 0xFFC8895E, 0xFFE6B98A, 0xFFF3D8B8, 0xFFFFF4D0},
       QStringLiteral("Holy gold, icon shadow, sacred flesh, blue mantle, and eternal presence.")},
  }};
  // The table is a function-local static, so the reference stays valid until static objects are
  // destroyed at program exit, and callers may hold on to it or to pointers into it without
  // copying. The language builds it once even when several threads make the first call together.
  // Building it on first use also lets other static objects ask for palettes during their own
  // construction, whatever the order in which source files are initialized.
  return palettes;
}

// Looks for an exact title: case and spaces count, so "Pearl Light" gives 7 while "pearl light" or
// "Pearl Light " gives -1. An empty title gives -1 as well, because each row has a title. Since a
// painting stores the title as its paletteName, renaming a row makes paintings saved under the old
// name miss it. Reordering rows does no harm to a stored title but shifts the indexes: a new row
// placed before Pearl Light would make its index 8.
int PaintingPalette::indexOfTitle(const QString& title) {
  const auto& palettes = all();
  // A linear scan from the front is enough for twenty short strings and needs no second structure
  // that would have to be kept in step with the table. The bound comes from the array itself, so
  // the loop follows the table if its declared size changes.
  for (std::size_t i = 0; i < palettes.size(); ++i) {
    // The first match wins. The titles are distinct at present; if a later row repeated an earlier
    // title, that row could not be reached by name, so keep titles unique when adding one. The
    // cast cannot overflow, as the largest index is 19.
    if (palettes[i].title == title) return static_cast<int>(i);
  }
  // -1 lies outside the valid range of 0 to 19, so it cannot be mistaken for the first palette.
  // Callers must test for it before indexing all(), because converted to an unsigned index it
  // becomes a huge number far beyond the array.
  return -1;
}
