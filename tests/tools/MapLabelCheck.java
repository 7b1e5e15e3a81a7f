// Draws the tiles of a .map file at one zoom with the mapsforge renderer as a
// map application shows them: the tiles without names, then the names of
// the whole area over them, where two collide the one of higher priority
// (the theme's caption priority) kept and the other hidden.
//
//   java -Djava.awt.headless=true -cp <map, awt, reader, core, themes jars>
//        MapLabelCheck.java FILE.map THEME.xml|default ZOOM [OUT.png]
//
// Prints one line per name the theme draws there, in no set order:
// "label kept PRIORITY TEXT", or "label hidden PRIORITY TEXT<tab>BY" where BY
// is the kept name of highest priority that it collides with. OUT.png, when
// given, is the picture.
import java.io.File;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import javax.imageio.ImageIO;
import org.mapsforge.core.graphics.Bitmap;
import org.mapsforge.core.graphics.Canvas;
import org.mapsforge.core.graphics.Filter;
import org.mapsforge.core.graphics.GraphicFactory;
import org.mapsforge.core.graphics.TileBitmap;
import org.mapsforge.core.mapelements.MapElementContainer;
import org.mapsforge.core.mapelements.PointTextContainer;
import org.mapsforge.core.model.BoundingBox;
import org.mapsforge.core.model.Point;
import org.mapsforge.core.model.Tile;
import org.mapsforge.core.util.MercatorProjection;
import org.mapsforge.map.awt.graphics.AwtGraphicFactory;
import org.mapsforge.map.layer.cache.InMemoryTileCache;
import org.mapsforge.map.layer.labels.TileBasedLabelStore;
import org.mapsforge.map.layer.renderer.DatabaseRenderer;
import org.mapsforge.map.layer.renderer.RendererJob;
import org.mapsforge.map.model.DisplayModel;
import org.mapsforge.map.reader.MapFile;
import org.mapsforge.map.rendertheme.ExternalRenderTheme;
import org.mapsforge.map.rendertheme.InternalRenderTheme;
import org.mapsforge.map.rendertheme.XmlRenderTheme;
import org.mapsforge.map.rendertheme.rule.RenderThemeFuture;
import org.mapsforge.map.util.LayerUtil;

public class MapLabelCheck {
    static final int TILE = 256;

    static String text(MapElementContainer c) {
        return c instanceof PointTextContainer ? ((PointTextContainer) c).text : c.toString();
    }

    public static void main(String[] args) throws Exception {
        MapFile map = new MapFile(new File(args[0]));
        XmlRenderTheme xml = args[1].equals("default") ? InternalRenderTheme.DEFAULT
                : new ExternalRenderTheme(new File(args[1]));
        byte zoom = Byte.parseByte(args[2]);
        GraphicFactory gf = AwtGraphicFactory.INSTANCE;
        DisplayModel model = new DisplayModel();
        model.setFixedTileSize(TILE);
        RenderThemeFuture theme = new RenderThemeFuture(gf, xml, model);
        theme.run();
        theme.get();  // a theme that does not parse fails here

        BoundingBox box = map.boundingBox();
        int x0 = MercatorProjection.longitudeToTileX(box.minLongitude, zoom);
        int x1 = MercatorProjection.longitudeToTileX(box.maxLongitude, zoom);
        int y0 = MercatorProjection.latitudeToTileY(box.maxLatitude, zoom);
        int y1 = MercatorProjection.latitudeToTileY(box.minLatitude, zoom);
        int tiles = (x1 - x0 + 1) * (y1 - y0 + 1);
        // The names of the tiles go to the store, as a map view's label layer takes them.
        TileBasedLabelStore labels = new TileBasedLabelStore(tiles + 4);
        DatabaseRenderer renderer = new DatabaseRenderer(map, gf, new InMemoryTileCache(4), labels,
                false, true, null);

        Bitmap mosaic = gf.createBitmap((x1 - x0 + 1) * TILE, (y1 - y0 + 1) * TILE);
        Canvas canvas = gf.createCanvas();
        canvas.setBitmap(mosaic);
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                Tile tile = new Tile(x, y, zoom, TILE);
                TileBitmap bitmap = renderer.executeJob(
                        new RendererJob(tile, map, theme, model, 1.0f, false, false));
                canvas.drawBitmap(bitmap, (x - x0) * TILE, (y - y0) * TILE);
            }
        }
        List<MapElementContainer> all = labels.getVisibleItems(new Tile(x0, y0, zoom, TILE),
                new Tile(x1, y1, zoom, TILE));
        List<MapElementContainer> kept = LayerUtil.collisionFreeOrdered(new ArrayList<>(all));
        Set<MapElementContainer> shown = new HashSet<>(kept);
        StringBuilder out = new StringBuilder();
        for (MapElementContainer c : all) {
            MapElementContainer by = null;
            if (!shown.contains(c))
                for (MapElementContainer k : kept)  // highest priority first
                    if (by == null && (k.clashesWith(c) || c.clashesWith(k))) by = k;
            out.append("label ").append(shown.contains(c) ? "kept " : "hidden ")
                    .append(c.getPriority()).append(' ').append(text(c));
            if (by != null) out.append('\t').append(text(by));
            out.append('\n');
        }
        System.out.print(out);
        if (args.length > 3) {
            Point origin = new Point((double) x0 * TILE, (double) y0 * TILE);
            for (MapElementContainer c : kept) c.draw(canvas, origin, gf.createMatrix(), Filter.NONE);
            ImageIO.write(AwtGraphicFactory.getBitmap(mosaic), "png", new File(args[3]));
        }
        map.close();
        System.exit(0);
    }
}
