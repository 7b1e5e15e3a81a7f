// The reference for the map view: tiles of a .map drawn by the mapsforge
// renderer with a theme, without labels, put side by side; and the captions
// a mapsforge map view places over those tiles (its label store's labels,
// freed of collisions in its own order).
//
//   java -Djava.awt.headless=true -cp <map, awt, reader, core, themes jars>
//        MapViewReference.java FILE.map THEME.xml ZOOM X0 Y0 X1 Y1 OUT.png
//
// OUT.png is the mosaic of tiles X0..X1 × Y0..Y1. Prints one line per
// caption the label store holds, "C x y w h text" (x, y the caption's point
// in pixels of the whole world at ZOOM, w, h its text's size), one per
// caption placed, "L x y w h text", then "candidates=N placed=M".
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.BufferedWriter;
import java.io.File;
import java.io.OutputStreamWriter;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;
import org.mapsforge.core.graphics.GraphicFactory;
import org.mapsforge.core.mapelements.MapElementContainer;
import org.mapsforge.core.mapelements.PointTextContainer;
import org.mapsforge.core.model.Tile;
import org.mapsforge.map.awt.graphics.AwtGraphicFactory;
import org.mapsforge.map.layer.cache.InMemoryTileCache;
import org.mapsforge.map.layer.labels.TileBasedLabelStore;
import org.mapsforge.map.layer.renderer.DatabaseRenderer;
import org.mapsforge.map.layer.renderer.RendererJob;
import org.mapsforge.map.model.DisplayModel;
import org.mapsforge.map.reader.MapFile;
import org.mapsforge.map.rendertheme.ExternalRenderTheme;
import org.mapsforge.map.rendertheme.rule.RenderThemeFuture;
import org.mapsforge.map.util.LayerUtil;

public class MapViewReference {
    static final int TILE = 256;

    static String line(String kind, PointTextContainer t) {
        return kind + " " + t.getPoint().x + " " + t.getPoint().y + " " + t.textWidth + " "
                + t.textHeight + " " + t.text + "\n";
    }

    public static void main(String[] args) throws Exception {
        MapFile map = new MapFile(new File(args[0]));
        GraphicFactory gf = AwtGraphicFactory.INSTANCE;
        DisplayModel model = new DisplayModel();
        model.setFixedTileSize(TILE);
        RenderThemeFuture theme = new RenderThemeFuture(gf, new ExternalRenderTheme(new File(args[1])), model);
        theme.run();
        theme.get();
        byte zoom = Byte.parseByte(args[2]);
        int x0 = Integer.parseInt(args[3]), y0 = Integer.parseInt(args[4]);
        int x1 = Integer.parseInt(args[5]), y1 = Integer.parseInt(args[6]);

        DatabaseRenderer tiles = new DatabaseRenderer(map, gf, new InMemoryTileCache(4),
                new TileBasedLabelStore(4), false, false, null);
        TileBasedLabelStore store = new TileBasedLabelStore((x1 - x0 + 3) * (y1 - y0 + 3));
        DatabaseRenderer labels = new DatabaseRenderer(map, gf, new InMemoryTileCache(4),
                store, false, true, null);
        BufferedImage mosaic = new BufferedImage((x1 - x0 + 1) * TILE, (y1 - y0 + 1) * TILE,
                BufferedImage.TYPE_INT_RGB);
        Graphics2D g = mosaic.createGraphics();
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                Tile tile = new Tile(x, y, zoom, TILE);
                BufferedImage a = AwtGraphicFactory.getBitmap(
                        tiles.executeJob(new RendererJob(tile, map, theme, model, 1.0f, false, false)));
                g.drawImage(a, (x - x0) * TILE, (y - y0) * TILE, null);
                labels.executeJob(new RendererJob(tile, map, theme, model, 1.0f, false, false));
            }
        }
        g.dispose();
        ImageIO.write(mosaic, "png", new File(args[7]));

        List<MapElementContainer> all = store.getVisibleItems(new Tile(x0, y0, zoom, TILE),
                new Tile(x1, y1, zoom, TILE));
        int candidates = all.size();
        List<MapElementContainer> placed = LayerUtil.collisionFreeOrdered(new ArrayList<>(all));
        BufferedWriter out = new BufferedWriter(new OutputStreamWriter(System.out, StandardCharsets.UTF_8));
        int n = 0;
        for (MapElementContainer c : all)
            if (c instanceof PointTextContainer) out.write(line("C", (PointTextContainer) c));
        for (MapElementContainer c : placed) {
            if (!(c instanceof PointTextContainer)) continue;
            out.write(line("L", (PointTextContainer) c));
            ++n;
        }
        out.write("candidates=" + candidates + " placed=" + n + "\n");
        out.flush();
        map.close();
        System.exit(0);
    }
}
