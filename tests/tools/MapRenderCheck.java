// Draws the tiles of a .map file at one zoom with the mapsforge renderer and
// tells where names were drawn: each tile is drawn twice, with and without
// labels, and the pixels that differ are the names' captions.
//
//   java -Djava.awt.headless=true -cp <map, awt, reader, core, themes jars>
//        MapRenderCheck.java FILE.map THEME.xml|default ZOOM [OUT.png]
//
// Prints one line: "zoom=Z tiles=T name_tiles=N caption_tiles=C
// caption_pixels=P" where N counts the tiles whose data hold a named
// place=locality point, C the tiles with caption pixels, P all caption
// pixels. OUT.png, when given, is the mosaic of the tiles drawn with labels.
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;
import org.mapsforge.core.graphics.GraphicFactory;
import org.mapsforge.core.graphics.TileBitmap;
import org.mapsforge.core.model.BoundingBox;
import org.mapsforge.core.model.Tag;
import org.mapsforge.core.model.Tile;
import org.mapsforge.core.util.MercatorProjection;
import org.mapsforge.map.awt.graphics.AwtGraphicFactory;
import org.mapsforge.map.datastore.MapReadResult;
import org.mapsforge.map.datastore.PointOfInterest;
import org.mapsforge.map.layer.cache.InMemoryTileCache;
import org.mapsforge.map.layer.labels.TileBasedLabelStore;
import org.mapsforge.map.layer.renderer.DatabaseRenderer;
import org.mapsforge.map.layer.renderer.RendererJob;
import org.mapsforge.map.model.DisplayModel;
import org.mapsforge.map.reader.MapFile;
import org.mapsforge.map.rendertheme.ExternalRenderTheme;
import org.mapsforge.map.rendertheme.XmlRenderTheme;
import org.mapsforge.map.rendertheme.InternalRenderTheme;
import org.mapsforge.map.rendertheme.rule.RenderThemeFuture;

public class MapRenderCheck {
    static final int TILE = 256;

    static boolean hasName(MapReadResult r) {
        if (r == null) return false;
        for (PointOfInterest p : r.pointOfInterests) {
            boolean locality = false, named = false;
            for (Tag t : p.tags) {
                if (t.key.equals("place") && t.value.equals("locality")) locality = true;
                if (t.key.equals("name") && !t.value.isEmpty()) named = true;
            }
            if (locality && named) return true;
        }
        return false;
    }

    static BufferedImage draw(DatabaseRenderer renderer, MapFile map, RenderThemeFuture theme,
            DisplayModel model, Tile tile) {
        RendererJob job = new RendererJob(tile, map, theme, model, 1.0f, false, false);
        TileBitmap bitmap = renderer.executeJob(job);
        return AwtGraphicFactory.getBitmap(bitmap);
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

        DatabaseRenderer withLabels = new DatabaseRenderer(map, gf, new InMemoryTileCache(4),
                new TileBasedLabelStore(4), true, false, null);
        DatabaseRenderer noLabels = new DatabaseRenderer(map, gf, new InMemoryTileCache(4),
                new TileBasedLabelStore(4), false, false, null);

        BoundingBox box = map.boundingBox();
        int x0 = MercatorProjection.longitudeToTileX(box.minLongitude, zoom);
        int x1 = MercatorProjection.longitudeToTileX(box.maxLongitude, zoom);
        int y0 = MercatorProjection.latitudeToTileY(box.maxLatitude, zoom);
        int y1 = MercatorProjection.latitudeToTileY(box.minLatitude, zoom);
        BufferedImage mosaic = new BufferedImage((x1 - x0 + 1) * TILE, (y1 - y0 + 1) * TILE,
                BufferedImage.TYPE_INT_RGB);
        Graphics2D g = mosaic.createGraphics();
        int tiles = 0, nameTiles = 0, captionTiles = 0;
        long captionPixels = 0;
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                Tile tile = new Tile(x, y, zoom, TILE);
                ++tiles;
                if (hasName(map.readMapData(tile))) ++nameTiles;
                BufferedImage a = draw(withLabels, map, theme, model, tile);
                BufferedImage b = draw(noLabels, map, theme, model, tile);
                long differ = 0;
                for (int py = 0; py < TILE; ++py)
                    for (int px = 0; px < TILE; ++px)
                        if (a.getRGB(px, py) != b.getRGB(px, py)) ++differ;
                if (differ > 0) ++captionTiles;
                captionPixels += differ;
                g.drawImage(a, (x - x0) * TILE, (y - y0) * TILE, null);
            }
        }
        g.dispose();
        if (args.length > 3) ImageIO.write(mosaic, "png", new File(args[3]));
        System.out.println("zoom=" + zoom + " tiles=" + tiles + " name_tiles=" + nameTiles
                + " caption_tiles=" + captionTiles + " caption_pixels=" + captionPixels);
        map.close();
        System.exit(0);
    }
}
