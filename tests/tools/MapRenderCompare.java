// Draws the tiles of two .map files at one zoom with the mapsforge renderer
// and the default render theme, and counts the pixels that differ.
//
//   java -Djava.awt.headless=true -cp <map, awt, reader, core, themes jars>
//        MapRenderCompare.java A.map B.map ZOOM [OUT.png] [theme=THEME.xml]
//
// The tiles are those over A's box. Prints one line: "zoom=Z tiles=T
// pixels=P differing=D drawn=N", N the pixels of A that are not background.
// OUT.png, when given, shows the two maps' tiles side by side, A left.
// THEME.xml, when given, is drawn with instead of the default theme.
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;
import org.mapsforge.core.graphics.GraphicFactory;
import org.mapsforge.core.graphics.TileBitmap;
import org.mapsforge.core.model.BoundingBox;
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

public class MapRenderCompare {
    static final int TILE = 256;

    public static void main(String[] args) throws Exception {
        MapFile a = new MapFile(new File(args[0]));
        MapFile b = new MapFile(new File(args[1]));
        byte zoom = Byte.parseByte(args[2]);
        GraphicFactory gf = AwtGraphicFactory.INSTANCE;
        DisplayModel model = new DisplayModel();
        model.setFixedTileSize(TILE);
        String png_path = null;
        XmlRenderTheme xml = InternalRenderTheme.DEFAULT;
        for (int i = 3; i < args.length; ++i) {
            if (args[i].startsWith("theme=")) xml = new ExternalRenderTheme(new File(args[i].substring(6)));
            else png_path = args[i];
        }
        RenderThemeFuture theme = new RenderThemeFuture(gf, xml, model);
        theme.run();
        theme.get();
        DatabaseRenderer ra = new DatabaseRenderer(a, gf, new InMemoryTileCache(4),
                new TileBasedLabelStore(4), true, false, null);
        DatabaseRenderer rb = new DatabaseRenderer(b, gf, new InMemoryTileCache(4),
                new TileBasedLabelStore(4), true, false, null);
        BoundingBox box = a.boundingBox();
        int x0 = MercatorProjection.longitudeToTileX(box.minLongitude, zoom);
        int x1 = MercatorProjection.longitudeToTileX(box.maxLongitude, zoom);
        int y0 = MercatorProjection.latitudeToTileY(box.maxLatitude, zoom);
        int y1 = MercatorProjection.latitudeToTileY(box.minLatitude, zoom);
        boolean png = png_path != null;
        BufferedImage ma = null, mb = null;
        Graphics2D ga = null, gb = null;
        if (png) {
            ma = new BufferedImage((x1 - x0 + 1) * TILE, (y1 - y0 + 1) * TILE, BufferedImage.TYPE_INT_RGB);
            mb = new BufferedImage((x1 - x0 + 1) * TILE, (y1 - y0 + 1) * TILE, BufferedImage.TYPE_INT_RGB);
            ga = ma.createGraphics();
            gb = mb.createGraphics();
        }
        long tiles = 0, differing = 0, drawn = 0;
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                Tile tile = new Tile(x, y, zoom, TILE);
                ++tiles;
                TileBitmap ta = ra.executeJob(new RendererJob(tile, a, theme, model, 1.0f, false, false));
                TileBitmap tb = rb.executeJob(new RendererJob(tile, b, theme, model, 1.0f, false, false));
                BufferedImage ia = AwtGraphicFactory.getBitmap(ta), ib = AwtGraphicFactory.getBitmap(tb);
                int background = ia.getRGB(0, 0);
                for (int py = 0; py < TILE; ++py)
                    for (int px = 0; px < TILE; ++px) {
                        if (ia.getRGB(px, py) != ib.getRGB(px, py)) ++differing;
                        if (ia.getRGB(px, py) != background) ++drawn;
                    }
                if (png) {
                    ga.drawImage(ia, (x - x0) * TILE, (y - y0) * TILE, null);
                    gb.drawImage(ib, (x - x0) * TILE, (y - y0) * TILE, null);
                }
            }
        }
        if (png) {
            int w = ma.getWidth(), h = ma.getHeight(), gap = 16;
            BufferedImage both = new BufferedImage(2 * w + gap, h, BufferedImage.TYPE_INT_RGB);
            Graphics2D g = both.createGraphics();
            g.setColor(java.awt.Color.WHITE);
            g.fillRect(0, 0, both.getWidth(), h);
            g.drawImage(ma, 0, 0, null);
            g.drawImage(mb, w + gap, 0, null);
            g.dispose();
            ImageIO.write(both, "png", new File(png_path));
        }
        System.out.println("zoom=" + zoom + " tiles=" + tiles + " pixels=" + tiles * TILE * TILE
                + " differing=" + differing + " drawn=" + drawn);
        a.close();
        b.close();
        System.exit(0);
    }
}
